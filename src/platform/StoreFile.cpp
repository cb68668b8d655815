/*
 * Reads store files behind two checks: stat refuses anything but a regular file before the open,
 * and fstat on the open descriptor refuses it again should the path have changed in between. Open
 * hands out the descriptor, ReadSome retries reads cut short by signals, ReadRest loops until the
 * end, and Read chains Open, ReadRest and close.
 */
#include "platform/StoreFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreFile {

QString KindOf(unsigned mode)
{
    // Only the file-type bits count; any type not listed gets the default text.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("a regular file");
    case S_IFIFO:
        return QStringLiteral("a named pipe");
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    default:
        return QStringLiteral("not a regular file");
    }
}

ReadResult Open(const QString& path, int& fd, QString* kind, int* error)
{
    fd = -1;
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&](int e) {
        if (error)
            *error = e;
        return ReadResult::Failed;
    };
    const auto notRegular = [&](unsigned mode) {
        if (kind)
            *kind = KindOf(mode);
        return ReadResult::NotRegular;
    };

    struct stat st { };
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT ? ReadResult::Missing : failed(errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(st.st_mode);
    // Non-blocking: should the path turn into a pipe between the look and the open, the open
    // still returns at once, and the second look below refuses it.
    const int opened = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
        return errno == ENOENT ? ReadResult::Missing : failed(errno);
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        // When fstat itself fails, st still holds the regular mode from the first stat, so the
        // answer is Failed with fstat's errno; otherwise the opened object is reported as not
        // regular.
        const bool regularFailed = S_ISREG(st.st_mode);
        ::close(opened);
        return regularFailed ? failed(e) : notRegular(st.st_mode);
    }
    fd = opened;
    return ReadResult::Read;
}

qint64 ReadSome(int fd, char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(size));
        // Only a read interrupted by a signal is retried; any other result, -1 included, goes
        // straight back to the caller.
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool ReadRest(int fd, QByteArray& data, int* error)
{
    data.clear();
    char buffer[65536];
    for (;;) {
        const qint64 n = ReadSome(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, n);
            continue;
        }
        if (n == 0)
            return true;
        if (error)
            *error = errno;
        // Partial data is dropped on a failed read, so data ends either whole or empty.
        data.clear();
        return false;
    }
}

ReadResult Read(const QString& path, QByteArray& data, QString* kind, int* error)
{
    data.clear();
    int fd = -1;
    const ReadResult opened = Open(path, fd, kind, error);
    if (opened != ReadResult::Read)
        return opened;
    const bool read = ReadRest(fd, data, error);
    ::close(fd);
    return read ? ReadResult::Read : ReadResult::Failed;
}

} // namespace StoreFile
