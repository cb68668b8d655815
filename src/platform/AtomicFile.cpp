#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformLog.h"

namespace {

std::atomic<unsigned> g_counter{0};

// Longest chain of links followed, as the kernel's own limit for path lookups.
constexpr int kMaxLinkHops = 40;

const char* const kTempInfix = ".tmp-";

bool WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Makes a rename in the folder durable.
void SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString AsideName(const QString& path, const QDateTime& nowUtc, int n)
{
    const QString base = path + ".unreadable-" + nowUtc.toUTC().toString("yyyyMMddHHmmss");
    return n == 1 ? base : base + "-" + QString::number(n);
}

// Puts the file under the first free aside name, never replacing an earlier one: a hard link
// where the file system allows one, else `fallback(candidate)` (a copy or a rename) when the
// name is free. *linked tells which of the two was done.
template <class Fallback>
bool PlaceAside(const QString& path, const QDateTime& nowUtc, QString* newPath, bool* linked, Fallback fallback)
{
    const QByteArray source = QFile::encodeName(path);
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = AsideName(path, nowUtc, n);
        const QByteArray target = QFile::encodeName(candidate);
        *linked = ::link(source.constData(), target.constData()) == 0;
        if (!*linked) {
            if (errno == EEXIST)
                continue;
            struct stat taken { };
            if (::lstat(target.constData(), &taken) == 0)
                continue;
            // Hard links not possible here (another file system type).
            if (!fallback(candidate, target))
                return false;
        }
        if (newPath)
            *newPath = candidate;
        return true;
    }
    return false;
}

} // namespace

namespace AtomicFile {

QString Resolve(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        QString next = info.symLinkTarget();
        if (next.isEmpty()) {
            // A link to a missing target: QFileInfo gives no target, read the link itself.
            QByteArray buffer(4096, '\0');
            const ssize_t n =
                ::readlink(QFile::encodeName(current).constData(), buffer.data(), static_cast<size_t>(buffer.size()));
            if (n <= 0)
                return current;
            buffer.truncate(n);
            next = QFile::decodeName(buffer);
            if (QDir::isRelativePath(next))
                next = info.absolutePath() + "/" + next;
        }
        current = QDir::cleanPath(next);
    }
    return current;
}

bool Write(const QString& path, const QByteArray& data, int* errorOut)
{
    return WriteFrom(
        path, [&](const Sink& sink) { return sink(data.constData(), data.size()); }, errorOut);
}

bool WriteFrom(const QString& path, const Producer& produce, int* errorOut)
{
    const QString resolved = Resolve(path);
    const QByteArray target = QFile::encodeName(resolved);
    const QByteArray folder = QFile::encodeName(QFileInfo(resolved).absolutePath());

    const auto fail = [&](int error) {
        if (errorOut)
            *errorOut = error;
        qCWarning(lcPlatform) << "cannot write" << resolved << "-" << qt_error_string(error);
        return false;
    };

    // A fresh name beside the target; O_EXCL keeps two writers from sharing one.
    int fd = -1;
    QByteArray temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + kTempInfix + QByteArray::number(::getpid()) + "-" + QByteArray::number(g_counter++);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);

    // Keep the permissions of the file being replaced; a new file stays private.
    struct stat old { };
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);

    int writeError = 0;
    const Sink sink = [&](const char* data, qsizetype size) {
        if (WriteAll(fd, data, size))
            return true;
        writeError = errno;
        return false;
    };
    bool ok = produce(sink);
    if (!ok && writeError)
        errno = writeError;
    else if (!ok)
        errno = EIO;
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(error);
    }
    SyncFolder(folder);
    return true;
}

bool MoveAside(const QString& path, QString* newPath, const QDateTime& nowUtc)
{
    const QString resolved = Resolve(path);
    const QByteArray source = QFile::encodeName(resolved);
    struct stat st { };
    if (::lstat(source.constData(), &st) != 0)
        return errno == ENOENT;

    // link + unlink rather than rename, so an earlier moved-aside file is never replaced.
    bool linked = false;
    const bool moved = PlaceAside(resolved, nowUtc, newPath, &linked, [&](const QString&, const QByteArray& target) {
        return ::rename(source.constData(), target.constData()) == 0;
    });
    if (!moved) {
        qCWarning(lcPlatform) << "cannot move" << resolved << "aside -" << qt_error_string(errno);
        return false;
    }
    if (linked)
        ::unlink(source.constData());
    SyncFolder(QFile::encodeName(QFileInfo(resolved).absolutePath()));
    return true;
}

bool CopyAside(const QString& path, QString* newPath, const QDateTime& nowUtc)
{
    const QString resolved = Resolve(path);
    struct stat st { };
    if (::lstat(QFile::encodeName(resolved).constData(), &st) != 0)
        return errno == ENOENT;
    // The file stays where it is: a hard link, else a copy of the bytes.
    bool linked = false;
    const bool copied =
        PlaceAside(resolved, nowUtc, newPath, &linked, [&](const QString& candidate, const QByteArray& target) {
            // Only a regular file's bytes are copied: reading a pipe or a device could block for
            // good. Anything else is moved, since the save that follows replaces it anyway.
            if (!S_ISREG(st.st_mode))
                return ::rename(QFile::encodeName(resolved).constData(), target.constData()) == 0;
            if (!QFile::copy(resolved, candidate))
                return false;
            ::chmod(target.constData(), kPrivateFileMode);
            return true;
        });
    if (!copied) {
        qCWarning(lcPlatform) << "cannot copy" << resolved << "aside";
        return false;
    }
    SyncFolder(QFile::encodeName(QFileInfo(resolved).absolutePath()));
    return true;
}

int RemoveStaleTemps(const QString& path)
{
    const QFileInfo target(Resolve(path));
    const QString prefix = target.fileName() + kTempInfix;
    QDir folder = target.absoluteDir();
    int removed = 0;
    const QStringList names = folder.entryList({prefix + "*"}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // "<pid>-<n>": a save of a process that still runs may be under way.
        const QString rest = name.mid(prefix.size());
        bool isPid = false;
        const qint64 pid = rest.section(u'-', 0, 0).toLongLong(&isPid);
        if (isPid && pid > 0 && pid <= INT32_MAX) {
            if (pid == ::getpid())
                continue;
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
                continue;
        }
        if (folder.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace AtomicFile
