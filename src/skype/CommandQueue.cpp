/*
 * Holds outgoing commands in two locked deques, normal and contacts, behind an open flag. Add
 * appends when the text fits and the queue is open, and TakeFirst drains the normal lane before
 * the contacts lane. WaitForCommand sleeps on the condition variable that Add, Open and Wake
 * notify. Close only stops adding and taking; queued commands stay until Clear.
 */
#include "skype/CommandQueue.h"

#include <algorithm>
#include <chrono>

#include "skype/SkypeConstants.h"
#include "skype/SkypeLog.h"

// Bytes are counted, not characters: 1023 UTF-8 bytes plus the NUL make 1024 and fit, while 1024
// bytes do not; an empty command never fits.
bool CommandQueue::Fits(const QString& command) const
{
    // The client takes one UTF-8 text of at most the send buffer's size, NUL included. A longer
    // command is refused whole rather than sent cut short.
    return !command.isEmpty() && command.toUtf8().size() + 1 <= kSendBufferBytes;
}

bool CommandQueue::Enqueue(const QString& command, Lane lane) { return Add(command, lane, false); }

bool CommandQueue::EnqueueOnce(const QString& command, Lane lane) { return Add(command, lane, true); }

bool CommandQueue::Add(const QString& command, Lane lane, bool once)
{
    // Only the command's first word is logged: a chat reply carries the user's text.
    if (!Fits(command)) {
        qCWarning(lcSkype) << "a command too long to send is dropped:" << command.section(u' ', 0, 0)
                           << command.toUtf8().size() << "bytes";
        return false;
    }
    std::lock_guard lock(m_lock);
    if (!m_open) {
        qCDebug(lcSkype) << "not attached; a command is dropped:" << command.section(u' ', 0, 0);
        return false;
    }
    std::deque<QString>& commands = LaneOf(lane);
    // With once set, only the same lane is searched for an equal text; a duplicate is skipped but
    // still reports true, and no waiter is notified.
    if (!once || std::find(commands.begin(), commands.end(), command) == commands.end()) {
        commands.push_back(command);
        m_added.notify_all();
    }
    return true;
}

std::optional<QString> CommandQueue::TakeFirst()
{
    std::lock_guard lock(m_lock);
    if (!m_open)
        return std::nullopt;
    std::deque<QString>& from = !m_commands.empty() ? m_commands : m_contacts;
    if (from.empty())
        return std::nullopt;
    QString first = std::move(from.front());
    from.pop_front();
    return first;
}

void CommandQueue::Open()
{
    std::lock_guard lock(m_lock);
    m_open = true;
    m_added.notify_all();
}

void CommandQueue::Close()
{
    std::lock_guard lock(m_lock);
    m_open = false;
}

void CommandQueue::Clear()
{
    std::lock_guard lock(m_lock);
    m_commands.clear();
    m_contacts.clear();
}

std::size_t CommandQueue::Size() const
{
    std::lock_guard lock(m_lock);
    return m_commands.size() + m_contacts.size();
}

bool CommandQueue::WaitForCommand(int ms)
{
    std::unique_lock lock(m_lock);
    const auto ready = [this] { return m_woken || (m_open && !(m_commands.empty() && m_contacts.empty())); };
    m_added.wait_for(lock, std::chrono::milliseconds(ms), ready);
    // A Wake made before this wait is consumed here, so it ends exactly one wait; the result is
    // read afresh, so a wake or timeout with nothing queued gives false.
    m_woken = false;
    return m_open && !(m_commands.empty() && m_contacts.empty());
}

void CommandQueue::Wake()
{
    std::lock_guard lock(m_lock);
    m_woken = true;
    m_added.notify_all();
}
