/*
 * Writes tagged lines to standard output and, after OpenFile, to a file as well. Both writes
 * happen under one mutex, so lines from the streaming threads and the main thread never interleave
 * and appear in the same order in both places.
 */
#include "SimLog.h"

#include <QFile>

SimLogger& SimLogger::Instance()
{
    // A function-local static is initialised once, even when it is first reached from several
    // threads.
    static SimLogger log;
    return log;
}

bool SimLogger::OpenFile(const QString& path)
{
    std::lock_guard lock(m_lock);
    if (m_file)
        std::fclose(m_file);
    // If the open fails, m_file stays null and lines go to standard output only.
    m_file = std::fopen(QFile::encodeName(path).constData(), "a");
    return m_file != nullptr;
}

void SimLogger::Close()
{
    std::lock_guard lock(m_lock);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void SimLogger::Line(const char* tag, const QString& text)
{
    // A text never spans lines in the log.
    QByteArray line(tag);
    if (!text.isEmpty()) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
        line += ' ';
        line += flat.toUtf8();
    }
    line += '\n';
    // The line is built before the lock is taken; only the writes hold the mutex.
    std::lock_guard lock(m_lock);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    if (m_file) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_file);
        std::fflush(m_file);
    }
}
