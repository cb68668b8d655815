#include "skype/CallTable.h"

#include <QDateTime>

#include "skype/CommandQueue.h"
#include "skype/SkypeText.h"

CallTable::CallTable(CommandQueue& queue) : m_queue(queue), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

void CallTable::SetClock(std::function<std::int64_t()> clock)
{
    std::lock_guard lock(m_lock);
    m_clock = std::move(clock);
}

int CallTable::FindLocked(const QString& id) const
{
    if (id.isEmpty())
        return kNoSlot;
    for (int i = 0; i < kCallSlots; ++i)
        if (m_slots[static_cast<std::size_t>(i)].callId == id)
            return i;
    return kNoSlot;
}

int CallTable::FindOrAddLocked(const QString& id, bool& added)
{
    added = false;
    if (id.isEmpty())
        return kNoSlot;
    int slot = FindLocked(id);
    if (slot != kNoSlot)
        return slot;
    for (int i = 0; i < kCallSlots; ++i) {
        if (m_slots[static_cast<std::size_t>(i)].callId.isEmpty()) {
            m_slots[static_cast<std::size_t>(i)] = CallSlot{id, QString(), CallNoStatus, m_clock()};
            added = true;
            return i;
        }
    }
    return kNoSlot;
}

int CallTable::FindOrAdd(const QString& callId)
{
    const QString id = SkypeText::Trim(callId);
    bool added = false;
    int slot;
    {
        std::lock_guard lock(m_lock);
        slot = FindOrAddLocked(id, added);
    }
    // Ask the client for the new call's partner; queued outside the table's lock.
    if (added)
        m_queue.Enqueue("get call " + id + " partner_handle");
    return slot;
}

int CallTable::Find(const QString& callId) const
{
    std::lock_guard lock(m_lock);
    return FindLocked(SkypeText::Trim(callId));
}

int CallTable::UpdateStatus(const QString& callId, int status)
{
    int slot = Find(callId);
    if (slot == kNoSlot) {
        if (status != CallRouting && status != CallEarlyMedia && status != CallRinging && status != CallInProgress &&
            status != CallOnHold)
            return kNoSlot;
        slot = FindOrAdd(callId);
        if (slot == kNoSlot)
            return kNoSlot;
    }
    std::lock_guard lock(m_lock);
    m_slots[static_cast<std::size_t>(slot)].status = status;
    return slot;
}

int CallTable::SetPartner(const QString& callId, const QString& handle)
{
    const int slot = FindOrAdd(callId);
    if (slot != kNoSlot) {
        std::lock_guard lock(m_lock);
        m_slots[static_cast<std::size_t>(slot)].partner = handle;
    }
    return slot;
}

int CallTable::SetIncoming(const QString& callId, bool incoming)
{
    std::lock_guard lock(m_lock);
    const int slot = FindLocked(SkypeText::Trim(callId));
    if (slot != kNoSlot)
        m_slots[static_cast<std::size_t>(slot)].incoming = incoming ? 1 : 0;
    return slot;
}

int CallTable::IncomingOf(const QString& callId) const
{
    std::lock_guard lock(m_lock);
    const int slot = FindLocked(SkypeText::Trim(callId));
    return slot == kNoSlot ? -1 : m_slots[static_cast<std::size_t>(slot)].incoming;
}

bool CallTable::IsPartner(const QString& handle) const
{
    std::lock_guard lock(m_lock);
    for (const auto& s : m_slots)
        if (SkypeText::EqualsNoCase(s.partner, handle))
            return true;
    return false;
}

int CallTable::CountWithStatus() const
{
    std::lock_guard lock(m_lock);
    int n = 0;
    for (const auto& s : m_slots)
        if (!s.callId.isEmpty() && s.status != CallNoStatus)
            ++n;
    return n;
}

bool CallTable::AnyActive() const
{
    std::lock_guard lock(m_lock);
    for (const auto& s : m_slots)
        if (!s.callId.isEmpty() && (s.status == CallInProgress || s.status == CallOnHold))
            return true;
    return false;
}

QStringList CallTable::OpenCallIds() const
{
    std::lock_guard lock(m_lock);
    QStringList ids;
    for (const auto& s : m_slots) {
        if (s.callId.isEmpty())
            continue;
        switch (s.status) {
        case CallUnplaced:
        case CallRouting:
        case CallEarlyMedia:
        case CallRinging:
        case CallInProgress:
        case CallOnHold:
            ids << s.callId;
            break;
        default:
            break;
        }
    }
    return ids;
}

bool CallTable::AnyWithStatus(int status) const
{
    std::lock_guard lock(m_lock);
    for (const auto& s : m_slots)
        if (!s.callId.isEmpty() && s.status == status)
            return true;
    return false;
}

std::pair<QString, QString> CallTable::EarliestActive() const
{
    std::lock_guard lock(m_lock);
    std::int64_t best = m_clock();
    QString id, partner;
    for (const auto& s : m_slots) {
        if (!s.callId.isEmpty() && (s.status == CallInProgress || s.status == CallOnHold) && s.startTime <= best) {
            id = s.callId;
            partner = s.partner;
            best = s.startTime;
        }
    }
    return {id, partner};
}

int CallTable::StatusAt(int slot) const
{
    if (slot < 0 || slot >= kCallSlots)
        return CallNoStatus;
    std::lock_guard lock(m_lock);
    return m_slots[static_cast<std::size_t>(slot)].status;
}

QString CallTable::IdAt(int slot) const
{
    if (slot < 0 || slot >= kCallSlots)
        return QString();
    std::lock_guard lock(m_lock);
    return m_slots[static_cast<std::size_t>(slot)].callId;
}

CallSlot CallTable::SlotAt(int slot) const
{
    if (slot < 0 || slot >= kCallSlots)
        return CallSlot{};
    std::lock_guard lock(m_lock);
    return m_slots[static_cast<std::size_t>(slot)];
}

QString CallTable::PartnerOf(const QString& callId) const
{
    std::lock_guard lock(m_lock);
    for (const auto& s : m_slots)
        if (s.callId == callId)
            return s.partner;
    return QString();
}

void CallTable::Clear()
{
    std::lock_guard lock(m_lock);
    for (auto& s : m_slots)
        s = CallSlot{};
}
