#pragma once
// Reading a store file (the history, the settings) without ever blocking: a named pipe, a device
// or a folder where the file should be is refused before it is opened, and the file is opened
// non-blocking, so a writer that never comes cannot hang the program. Links to a regular file are
// followed.
#include <QByteArray>
#include <QString>

namespace StoreFile {

enum class ReadResult {
    Missing,    // nothing at the path (or a link to nothing)
    Read,       // data holds the whole file
    NotRegular, // something other than a regular file: nothing was read
    Failed,     // a regular file that could not be opened or read
};

// Reads the whole file at path. On NotRegular, kind (when given) names what is there in words
// ("a named pipe", "a folder", ...); on Failed, error (when given) receives the errno.
ReadResult Read(const QString& path, QByteArray& data, QString* kind = nullptr, int* error = nullptr);

// Opens the file at path for reading as Read does, with the same answers; on Read, fd is the open
// file, which the caller reads (ReadSome) and closes.
ReadResult Open(const QString& path, int& fd, QString* kind = nullptr, int* error = nullptr);
// Reads up to size bytes from fd into data: their count, 0 at the end, -1 on an error (errno set).
qint64 ReadSome(int fd, char* data, qint64 size);
// Reads the rest of fd into data; false (error, when given, receiving the errno) when a read fails.
bool ReadRest(int fd, QByteArray& data, int* error = nullptr);

// What a file of this st_mode is, in words, for a message.
QString KindOf(unsigned mode);

} // namespace StoreFile
