#pragma once
// Outgoing commands. Safe from any thread; refuses commands while closed. The send thread waits
// in WaitForCommand, which a queued command ends at once.
//
// Two lanes: contact-name queries wait in a lane of their own behind everything else, so a
// long friends list never holds up a call's commands; each lane keeps its own order.
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

class CommandQueue {
public:
    enum class Lane {
        Normal,   // calls, status, chats, pings: first in first out
        Contacts, // contact-name queries: sent when the normal lane is empty
    };

    // Appends the command when the queue is open and the text is not empty.
    bool Enqueue(const QString& command, Lane lane = Lane::Normal);
    // As Enqueue, but a command already waiting with the same text is not queued again (true:
    // the client will be asked).
    bool EnqueueOnce(const QString& command, Lane lane = Lane::Normal);
    // Removes the first command of the normal lane, else of the contacts lane, when the queue is
    // open and not empty.
    std::optional<QString> TakeFirst();
    void Open();
    void Close();
    void Clear();
    std::size_t Size() const;

    // Waits up to ms for a command to take (the queue open and not empty), or for Wake. True when
    // a command is there.
    bool WaitForCommand(int ms);
    // Ends the current or else the next WaitForCommand (the link is stopping).
    void Wake();

private:
    bool Fits(const QString& command) const;
    bool Add(const QString& command, Lane lane, bool once);
    std::deque<QString>& LaneOf(Lane lane) { return lane == Lane::Contacts ? m_contacts : m_commands; }

    mutable std::mutex m_lock;
    std::deque<QString> m_commands;
    std::deque<QString> m_contacts;
    bool m_open = false;
    bool m_woken = false;
    std::condition_variable m_added;
};
