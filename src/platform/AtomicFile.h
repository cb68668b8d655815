#pragma once
// Whole-file saves that never leave a truncated file behind: the new content goes to a
// temporary file in the same folder, is flushed to the disk, and is renamed over the old file.
// A crash, a kill or a full disk during a save leaves either the old file or the new one.
//
// Kestrel's stores hold personal data: a file they create is readable by its owner only
// (kPrivateFileMode), and a save keeps the mode of the file it replaces. A store file that is a
// symbolic link (a user keeping settings in a dotfiles folder) stays a link: the save goes to
// the link's target.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

#include "platform/PlatformConstants.h"

namespace AtomicFile {

// Replaces the file at path (or at the end of its chain of links) with data. False (and the old
// file untouched) on any failure; error (when given) then receives the errno.
bool Write(const QString& path, const QByteArray& data, int* error = nullptr);
// As Write, for content made piece by piece: produce hands each piece to the sink it is given
// (which answers false when the piece could not be written) and answers false to abandon the
// save. Nothing replaces the old file unless produce answered true.
using Sink = std::function<bool(const char* data, qsizetype size)>;
using Producer = std::function<bool(const Sink& sink)>;
bool WriteFrom(const QString& path, const Producer& produce, int* error = nullptr);

// The file a save of path writes: path itself, or the target its symbolic links lead to (which
// need not exist yet). Relative links are taken from the folder of the link.
QString Resolve(const QString& path);

// Moves a file that Kestrel could not read out of the way, to path + ".unreadable-" + the UTC
// time "%Y%m%d%H%M%S" (a "-2", "-3", ... is added when that name is taken). True when the file
// was moved or no longer exists; newPath receives the new name when it was moved. A link's
// target is moved, so the next Write recreates it behind the link.
bool MoveAside(const QString& path, QString* newPath = nullptr,
               const QDateTime& nowUtc = QDateTime::currentDateTimeUtc());

// As MoveAside, but the file stays where it is: the copy goes beside it under the same name
// MoveAside would give. For a file that is partly read and about to be replaced by a save. A
// pipe, device or folder in the file's place is moved instead (its bytes are never read).
bool CopyAside(const QString& path, QString* newPath = nullptr,
               const QDateTime& nowUtc = QDateTime::currentDateTimeUtc());

// Removes the temporary files of saves of path that were cut short (path + ".tmp-<pid>-<n>" of a
// process that no longer runs). Temporary files of this process and of running ones are kept.
// Returns how many were removed.
int RemoveStaleTemps(const QString& path);

} // namespace AtomicFile
