#include "history/HistoryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "history/HistoryLog.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/StoreFile.h"
#include "platform/StoreProblems.h"

namespace {

QString NoteToFile(const QString& note)
{
    return QString(note).replace(QLatin1String("\r\n"), QLatin1String(kNoteLineBreakToken));
}

QString NoteFromFile(const QString& text)
{
    return QString(text).replace(QLatin1String(kNoteLineBreakToken), QLatin1String("\r\n"));
}

// Case-insensitive equality of an element's UTF-8 text with a key; plain ASCII (every time
// stamp and most handles) is compared without converting.
bool SameText(const char* text, const QString& key, const QByteArray& keyUtf8)
{
    bool ascii = true;
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (char c : keyUtf8)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false; // ASCII never equals non-ASCII, whatever the case
        return qstricmp(text, keyUtf8.constData()) == 0;
    }
    return QString::fromUtf8(text).compare(key, Qt::CaseInsensitive) == 0;
}

QByteArray PendingText(const std::vector<HistoryRecord>& records)
{
    QJsonArray list;
    for (const HistoryRecord& r : records)
        list.append(QJsonObject{{"name", r.name},
                                {"time", r.time},
                                {"file", r.file},
                                {"type", r.type},
                                {"duration", r.duration},
                                {"new", r.isNew},
                                {"note", r.note}});
    return QJsonDocument(list).toJson();
}

std::vector<HistoryRecord> PendingRecords(const QByteArray& text)
{
    std::vector<HistoryRecord> records;
    const QJsonArray list = QJsonDocument::fromJson(text).array();
    for (const QJsonValue& value : list) {
        const QJsonObject o = value.toObject();
        HistoryRecord r;
        r.name = o.value("name").toString();
        r.time = o.value("time").toString();
        r.file = o.value("file").toString();
        r.type = o.value("type").toInt();
        r.duration = o.value("duration").toInt();
        r.isNew = o.value("new").toBool(true);
        r.note = o.value("note").toString();
        if (!r.time.isEmpty() || !r.file.isEmpty())
            records.push_back(r);
    }
    return records;
}

} // namespace

HistoryStore::~HistoryStore() { SaveIfPending(); }

bool HistoryStore::SaveIfPending()
{
    std::lock_guard lock(m_lock);
    return !m_savePending || SaveLocked();
}

bool HistoryStore::SavePending()
{
    std::lock_guard lock(m_lock);
    return m_savePending;
}

QString HistoryStore::SaveError()
{
    std::lock_guard lock(m_lock);
    return m_saveError;
}

bool HistoryStore::EntriesKept()
{
    std::lock_guard lock(m_lock);
    return m_unsaved.empty() || m_pendingKept;
}

int HistoryStore::MergedFromPending()
{
    std::lock_guard lock(m_lock);
    return m_merged;
}

void HistoryStore::SetPendingPath(const QString& path)
{
    std::lock_guard lock(m_lock);
    m_pendingPath = path;
}

QString HistoryStore::DefaultPendingPath() { return Folders::AppState() + "/" + kHistoryPendingFileName; }

QString HistoryStore::DefaultPath()
{
    const QString folder = Folders::AppData();
    return folder.isEmpty() ? QString(kHistoryFileName) : folder + "/" + kHistoryFileName;
}

void HistoryStore::SetClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(m_lock);
    m_clock = std::move(clock);
}

void HistoryStore::Open(const QString& path)
{
    std::lock_guard lock(m_lock);
    m_path = path;
    m_unsaved.clear();
    m_pendingKept = true;
    Invalidate();
    if (!path.isEmpty()) {
        // Saves cut short by a crash leave their temporary files; only this store removes them.
        AtomicFile::RemoveStaleTemps(path);
        m_document.Load(path);
        MergePendingLocked();
    }
}

void HistoryStore::MergePendingLocked()
{
    m_merged = 0;
    if (m_pendingPath.isEmpty() || !m_document.HasDocument())
        return;
    QByteArray text;
    if (StoreFile::Read(m_pendingPath, text) != StoreFile::ReadResult::Read)
        return;
    for (const HistoryRecord& record : PendingRecords(text)) {
        if (FindLocked(record.name, record.time).IsValid())
            continue; // saved after all, before the run ended
        if (AppendLocked(record)) {
            m_unsaved.push_back(record);
            ++m_merged;
        }
    }
    qCInfo(lcHistory) << m_merged << "entries that could not be saved before were taken from" << m_pendingPath;
    if (m_merged > 0)
        SaveLocked();
    else
        QFile::remove(m_pendingPath);
}

void HistoryStore::KeepPendingLocked()
{
    if (m_pendingPath.isEmpty())
        return;
    if (m_unsaved.empty()) {
        QFile::remove(m_pendingPath);
        m_pendingKept = true;
        return;
    }
    m_pendingKept = Folders::Ensure(QFileInfo(m_pendingPath).absolutePath()) &&
                    AtomicFile::Write(m_pendingPath, PendingText(m_unsaved));
    if (m_pendingKept)
        qCInfo(lcHistory) << m_unsaved.size() << "entries not in the history file are kept in" << m_pendingPath;
    else
        qCWarning(lcHistory) << "entries not in the history file cannot be kept in" << m_pendingPath << "either";
}

XmlNode HistoryStore::List() { return m_document.GetRoot().GetChild(kXmlList); }

int HistoryStore::GetCount()
{
    std::lock_guard lock(m_lock);
    if (!m_document.HasDocument())
        return -1;
    XmlNode list = List();
    if (!list.IsValid())
        return -1;
    int count = 0;
    for (pugi::xml_node entry = list.Raw().first_child(); entry; entry = entry.next_sibling())
        if (entry.type() == pugi::node_element)
            ++count;
    return count;
}

pugi::xml_node HistoryStore::EntryAt(int index)
{
    if (index < 0)
        return {};
    pugi::xml_node node;
    int at = 0;
    if (m_cursorIndex >= 0 && m_cursorIndex <= index) {
        node = m_cursor;
        at = m_cursorIndex;
    } else {
        XmlNode list = List();
        if (!list.IsValid())
            return {};
        node = list.Raw().first_child();
        while (node && node.type() != pugi::node_element)
            node = node.next_sibling();
    }
    while (node && at < index) {
        node = node.next_sibling();
        while (node && node.type() != pugi::node_element)
            node = node.next_sibling();
        ++at;
    }
    if (node) {
        m_cursor = node;
        m_cursorIndex = index;
    }
    return node;
}

std::vector<HistoryRecord> HistoryStore::Records()
{
    std::vector<HistoryRecord> records;
    {
        std::lock_guard lock(m_lock);
        if (!m_document.HasDocument())
            return records;
        XmlNode list = List();
        size_t count = 0;
        for (pugi::xml_node entry = list.Raw().first_child(); entry; entry = entry.next_sibling())
            if (entry.type() == pugi::node_element)
                ++count;
        records.reserve(count);
        HistoryRecord record;
        for (int i = 0; GetRecordLocked(i, record); ++i)
            records.push_back(std::move(record));
        Invalidate();
        m_document.Park();
    }
    return records;
}

bool HistoryStore::HasFile(const QString& file)
{
    std::lock_guard lock(m_lock);
    if (!m_document.HasDocument())
        return false;
    XmlNode list = List();
    if (!list.IsValid())
        return false;
    const QByteArray file8 = file.toUtf8();
    for (pugi::xml_node node = list.Raw().first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element && file8 == node.child(kXmlFile).text().get())
            return true;
    return false;
}

bool HistoryStore::GetRecord(int index, HistoryRecord& record)
{
    std::lock_guard lock(m_lock);
    return GetRecordLocked(index, record);
}

bool HistoryStore::GetRecordLocked(int index, HistoryRecord& record)
{
    if (!m_document.HasDocument())
        return false;
    const XmlNode entry(EntryAt(index));
    if (!entry.IsValid())
        return false;
    record.name = entry.GetChild(kXmlName).GetText();
    record.time = entry.GetChild(kXmlTime).GetText();
    record.file = entry.GetChild(kXmlFile).GetText();
    record.type = entry.GetChild(kXmlType).GetInt(0);
    record.isNew = entry.GetChild(kXmlNew).GetBool(false);
    record.duration = entry.GetChild(kXmlDuration).GetInt(0);
    record.note = NoteFromFile(entry.GetChild(kXmlNote).GetText());
    return true;
}

XmlNode HistoryStore::FindLocked(const QString& name, const QString& time)
{
    if (!m_document.HasDocument())
        return {};
    XmlNode list = List();
    if (!list.IsValid())
        return {};
    const QByteArray name8 = name.toUtf8();
    const QByteArray time8 = time.toUtf8();
    for (pugi::xml_node node = list.Raw().first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        const XmlNode entry(node);
        // Both children are looked up (and created when missing) before comparing.
        const XmlNode nameNode = entry.GetChild(kXmlName);
        const XmlNode timeNode = entry.GetChild(kXmlTime);
        if (SameText(timeNode.Raw().text().get(), time, time8) && SameText(nameNode.Raw().text().get(), name, name8))
            return entry;
    }
    return {};
}

QString HistoryStore::NewEntryName(XmlNode list)
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    QString base = QLatin1String(kXmlEntryPrefix);
    if (now.isValid())
        base += now.toUTC().toString("yyyyMMddHHmmss");
    // Two entries added within one second get distinct names; readers take entries by position.
    QString name = base;
    for (int n = 2; list.Raw().child(name.toUtf8().constData()); ++n)
        name = base + "_" + QString::number(n);
    return name;
}

bool HistoryStore::SaveLocked()
{
    // Each save writes the whole document, so a failed one (a full disk) is made good by the
    // next, or by the one at exit.
    Invalidate(); // the saved document is parked
    int error = 0;
    m_savePending = !m_document.Save(m_path, &error);
    if (m_savePending) {
        m_saveError = qt_error_string(error ? error : EIO);
        qCWarning(lcHistory) << "history not saved to" << m_path << "(" << m_saveError
                             << ") - the entries stay in memory and the next change saves them again";
        KeepPendingLocked();
        ReportStoreProblem(StoreProblem::HistoryNotSaved, m_path);
    } else {
        m_saveError.clear();
        if (!m_unsaved.empty()) {
            m_unsaved.clear();
            KeepPendingLocked();
        }
    }
    return !m_savePending;
}

bool HistoryStore::Add(const HistoryRecord& record)
{
    std::lock_guard lock(m_lock);
    if (!m_document.HasDocument() || FindLocked(record.name, record.time).IsValid())
        return false;
    if (!AppendLocked(record))
        return false;
    m_unsaved.push_back(record);
    // A failed save is not reported here: the entry lives on in memory (and in the pending file)
    // and is saved later; SavePending and SaveError tell.
    SaveLocked();
    return true;
}

bool HistoryStore::AppendLocked(const HistoryRecord& record)
{
    XmlNode list = List();
    if (!list.IsValid())
        return false;
    const XmlNode entry(list.Raw().append_child(NewEntryName(list).toUtf8().constData()));
    Invalidate();
    const bool ok = entry.GetChild(kXmlName).SetText(record.name) && entry.GetChild(kXmlTime).SetText(record.time) &&
                    entry.GetChild(kXmlFile).SetText(record.file) && entry.GetChild(kXmlType).SetInt(record.type) &&
                    entry.GetChild(kXmlDuration).SetInt(record.duration) &&
                    entry.GetChild(kXmlNew).SetBool(record.isNew) &&
                    entry.GetChild(kXmlNote).SetText(NoteToFile(record.note));
    if (!ok) {
        entry.Remove();
        return false;
    }
    return true;
}

bool HistoryStore::Remove(const QString& name, const QString& time)
{
    std::lock_guard lock(m_lock);
    const XmlNode entry = FindLocked(name, time);
    if (!entry.IsValid())
        return false;
    Invalidate();
    if (!entry.Remove())
        return false;
    std::erase_if(m_unsaved, [&](const HistoryRecord& r) {
        return r.name.compare(name, Qt::CaseInsensitive) == 0 && r.time.compare(time, Qt::CaseInsensitive) == 0;
    });
    SaveLocked();
    return true;
}

bool HistoryStore::MarkPlayed(const QString& name, const QString& time)
{
    std::lock_guard lock(m_lock);
    const XmlNode entry = FindLocked(name, time);
    if (!entry.IsValid())
        return false;
    if (!entry.GetChild(kXmlNew).SetBool(false))
        return false;
    SaveLocked();
    return true;
}
