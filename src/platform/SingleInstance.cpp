#include "platform/SingleInstance.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folders.h"

namespace {

// Creates the folder and its parents (private, as a runtime folder is); the system's reason when
// it cannot, else an empty text.
QString MakeFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return qt_error_string(errno);
    }
    struct stat st { };
    if (::stat(path.constData(), &st) != 0)
        return qt_error_string(errno);
    if (!S_ISDIR(st.st_mode))
        return qt_error_string(ENOTDIR);
    return {};
}

// Why a lock file cannot be made at path: creates and writes a scratch file beside it, the way
// the lock is made, and gives the system's reason for the step that fails.
QString WhyNoLock(const QString& path, QLockFile::LockError error)
{
    const QByteArray probe = QFile::encodeName(path + ".probe-" + QString::number(::getpid()));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return qt_error_string(errno);
    const char line[] = "0\n";
    int writeError = 0;
    if (::write(fd, line, sizeof line - 1) != ssize_t(sizeof line - 1) || ::fsync(fd) != 0)
        writeError = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(probe.constData());
    if (writeError)
        return qt_error_string(writeError);
    return error == QLockFile::PermissionError ? qt_error_string(EACCES) : qt_error_string(EIO);
}

} // namespace

SingleInstance::SingleInstance(const QString& name) : m_folder(Folders::RuntimeDir())
{
    // The shared temporary folder holds every user's lock: the name tells them apart.
    const QString suffix = Folders::HasRuntimeDir() ? QString() : "-" + QString::number(::getuid());
    m_path = m_folder + "/" + name + suffix + ".lock";
    m_lock = std::make_unique<QLockFile>(m_path);
    // A lock left by a process that is gone is taken over at once.
    m_lock->setStaleLockTime(0);
}

bool SingleInstance::Acquire()
{
    if (m_held)
        return true;
    m_failed = false;
    m_error.clear();
    m_error = MakeFolder(m_folder);
    if (!m_error.isEmpty()) {
        m_failed = true;
        return false;
    }
    m_held = m_lock->tryLock(0);
    if (!m_held && m_lock->error() != QLockFile::LockFailedError) {
        m_failed = true;
        m_error = WhyNoLock(m_path, m_lock->error());
    }
    return m_held;
}
