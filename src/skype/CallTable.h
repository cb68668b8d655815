#pragma once
// The calls the client has told Kestrel about, in twenty fixed slots. Written on the
// user-interface thread; the statuses are also read by the audio receive threads, so every
// operation takes the table's lock.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "skype/SkypeConstants.h"

class CommandQueue;

struct CallSlot {
    QString callId;
    QString partner;
    int status = CallNoStatus;
    std::int64_t startTime = 0;
    int incoming = -1; // the client's answer to the call's type: 1 incoming, 0 outgoing, -1 none yet
};

class CallTable {
public:
    explicit CallTable(CommandQueue& queue);

    int FindOrAdd(const QString& callId);
    int Find(const QString& callId) const;
    int UpdateStatus(const QString& callId, int status);
    int SetPartner(const QString& callId, const QString& handle);
    // Records the answered direction of a call that has a slot; its slot, or kNoSlot.
    int SetIncoming(const QString& callId, bool incoming);
    // 1 incoming, 0 outgoing, -1 when the client has not answered the call's type (or no such call).
    int IncomingOf(const QString& callId) const;
    bool IsPartner(const QString& handle) const;
    int CountWithStatus() const;
    bool AnyActive() const;
    bool AnyWithStatus(int status) const;
    std::pair<QString, QString> EarliestActive() const;
    // Ids of the calls that have not ended (placed, ringing, in progress, on hold), by slot.
    QStringList OpenCallIds() const;
    int StatusAt(int slot) const;
    QString IdAt(int slot) const;
    QString PartnerOf(const QString& callId) const;
    void Clear();

    // The clock slots are stamped with (seconds since 1970 UTC); tests replace it.
    void SetClock(std::function<std::int64_t()> clock);
    CallSlot SlotAt(int slot) const;

private:
    int FindLocked(const QString& trimmedId) const;
    int FindOrAddLocked(const QString& trimmedId, bool& added);

    CommandQueue& m_queue;
    mutable std::mutex m_lock;
    std::array<CallSlot, kCallSlots> m_slots;
    std::function<std::int64_t()> m_clock;
};
