/*
 * Keeps contacts in a vector in the order they became known, and each lookup is a linear scan
 * under the list's lock. Handles compare exactly, except in SetStatus, which ignores case. Add and
 * SetFullName append unknown handles; SetStatus and Remove touch only existing ones.
 */
#include "skype/ContactList.h"

#include <QStringList>

#include "skype/SkypeConstants.h"
#include "skype/SkypeText.h"

void ContactList::Add(const QString& handle)
{
    std::lock_guard lock(m_lock);
    for (const auto& e : m_entries)
        if (e.handle == handle)
            return;
    // A handle beginning with '+' starts as SkypeOut; any other handle starts as Unknown.
    m_entries.push_back({handle, QString(), handle.startsWith(u'+') ? int(OnlineSkypeOut) : int(OnlineUnknown)});
}

QString ContactList::FullNameOf(const QString& handle) const
{
    std::lock_guard lock(m_lock);
    for (const auto& e : m_entries)
        if (e.handle == handle)
            return e.fullName;
    return QString();
}

int ContactList::SetFullName(const QString& handle, const QString& fullName)
{
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].handle == handle) {
            m_entries[i].fullName = fullName;
            return static_cast<int>(i);
        }
    }
    // There is no entry yet, so the name goes on a new entry and -1 is returned, since no existing
    // position changed.
    m_entries.push_back({handle, fullName, OnlineUnknown});
    return -1;
}

bool ContactList::SetStatus(const QString& handle, int status)
{
    std::lock_guard lock(m_lock);
    for (auto& e : m_entries) {
        if (SkypeText::EqualsNoCase(e.handle, handle)) {
            e.status = status;
            return true;
        }
    }
    return false;
}

bool ContactList::Remove(const QString& handle)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->handle == handle) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

QString ContactList::DisplayNames(const QString& handles) const
{
    // No lock is taken here because each FullNameOf call locks on its own and the mutex is not
    // recursive. Pieces are not trimmed; "alice,bob" with only alice named gives her full name,
    // then " | bob".
    QString result;
    for (const QString& piece : handles.split(u',', Qt::SkipEmptyParts)) {
        QString name = FullNameOf(piece);
        if (name.isEmpty())
            name = piece;
        result = result.isEmpty() ? name : result + " | " + name;
    }
    return result;
}

std::vector<ContactEntry> ContactList::Entries() const
{
    std::lock_guard lock(m_lock);
    return m_entries;
}
