#include "history/HistoryFile.h"

#include <QHash>
#include <QUuid>

#include <cstring>
#include <string>
#include <unistd.h>

#include "history/HistoryConstants.h"
#include "history/HistoryLog.h"
#include "history/XmlNode.h"
#include "platform/AtomicFile.h"
#include "platform/StoreFile.h"

namespace {

constexpr char kOwnDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
// Pieces of a save go to the disk in blocks of about this size.
constexpr qsizetype kWriteBlock = 1 << 20;

// The fields of an entry, in the order Kestrel writes them.
const char* const kFields[] = {kXmlName, kXmlTime, kXmlFile, kXmlType, kXmlDuration, kXmlNew, kXmlNote};
constexpr int kFieldCount = 7;

QString NoteFromFile(const QString& text)
{
    return QString(text).replace(QLatin1String(kNoteLineBreakToken), QLatin1String("\r\n"));
}

QString NoteToFile(const QString& note)
{
    return QString(note).replace(QLatin1String("\r\n"), QLatin1String(kNoteLineBreakToken));
}

// Element text as the XML writer puts it: markup characters and control characters escaped.
void AppendEscaped(QByteArray& out, const char* text, qsizetype size)
{
    const char* run = text;
    const char* end = text + size;
    for (const char* p = text; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* escape = nullptr;
        char numeric[8];
        if (c == '&')
            escape = "&amp;";
        else if (c == '<')
            escape = "&lt;";
        else if (c == '>')
            escape = "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            numeric[0] = '&';
            numeric[1] = '#';
            numeric[2] = char('0' + c / 10);
            numeric[3] = char('0' + c % 10);
            numeric[4] = ';';
            numeric[5] = '\0';
            escape = numeric;
        } else
            continue;
        out.append(run, p - run);
        out.append(escape);
        run = p + 1;
    }
    out.append(run, end - run);
}

void AppendField(QByteArray& out, const char* name, const QByteArray& text)
{
    out += '<';
    out += name;
    if (text.isEmpty()) {
        out += "/>";
        return;
    }
    out += '>';
    AppendEscaped(out, text.constData(), text.size());
    out += "</";
    out += name;
    out += '>';
}

bool IsCanonicalInt(const char* text, size_t size)
{
    if (size == 0 || size > 11)
        return false;
    return std::to_string(XmlNode::IntOf(std::string(text, size).c_str(), 0)) == std::string_view(text, size);
}

bool IsCanonicalNote(const QString& note, const QByteArray& text) { return NoteToFile(note).toUtf8() == text; }

// The record an entry's texts stand for, as the readers of the history take them.
void FillRecord(HistoryRecord& record, const QByteArray* texts)
{
    record.name = QString::fromUtf8(texts[0]);
    record.time = QString::fromUtf8(texts[1]);
    record.file = QString::fromUtf8(texts[2]);
    record.type = XmlNode::IntOf(texts[3].constData(), 0);
    record.duration = XmlNode::IntOf(texts[4].constData(), 0);
    record.isNew = XmlNode::BoolOf(texts[5].constData(), false);
    record.note = NoteFromFile(QString::fromUtf8(texts[6]));
}

// Whether the texts, made into a record and written back, give the same texts.
bool TextsRoundTrip(const HistoryRecord& record, const QByteArray* texts)
{
    if (!IsCanonicalInt(texts[3].constData(), size_t(texts[3].size())) ||
        !IsCanonicalInt(texts[4].constData(), size_t(texts[4].size())))
        return false;
    if (texts[5] != "true" && texts[5] != "false")
        return false;
    return !texts[6].contains('\r') || IsCanonicalNote(record.note, texts[6]);
}

// --- Kestrel's own layout ------------------------------------------------------------------------

class OwnLayoutReader {
public:
    // Over bytes all in memory.
    OwnLayoutReader(const char* begin, const char* end) : m_p(begin), m_end(end) { }
    // Over an open file, read in blocks as the scan goes: only the part being scanned is held, never
    // the whole file beside the entries made of it.
    explicit OwnLayoutReader(int fd) : m_fd(fd) { }

    bool Read(HistoryFile::Content& content)
    {
        Fill(kAhead);
        if (!Take(kOwnDeclaration))
            return false;
        SkipBlanks();
        if (!Take("<morvex>"))
            return false;
        content = HistoryFile::NewContent();
        if (Take("<list/>"))
            return TakeEnd();
        if (!Take("<list>"))
            return false;
        qsizetype ahead = kAhead;
        for (;;) {
            Fill(ahead);
            if (Take("</list>"))
                break;
            const char* start = m_p;
            m_short = false;
            auto entry = std::make_shared<HistoryEntry>();
            if (ReadEntry(*entry)) {
                content.entries.push_back(std::move(entry));
                ahead = kAhead;
                continue;
            }
            if (m_fd < 0 || m_atEnd || !m_short)
                return false;
            // The entry goes on past what was read ahead: read on and take it again.
            m_p = start;
            ahead = 2 * (m_end - m_p) + kAhead;
        }
        return TakeEnd();
    }
    // A read of the file failed (the scan then failed too).
    bool ReadFailed() const { return m_readFailed; }

private:
    // What is read ahead of the scan, at least, while the file goes on.
    static constexpr qsizetype kAhead = 256 * 1024;

    // Makes at least ahead bytes readable from m_p, or all the rest of the file. What was scanned
    // is dropped, so pointers into the buffer from before do not survive a Fill.
    void Fill(qsizetype ahead)
    {
        if (m_fd < 0 || m_atEnd || m_end - m_p >= ahead)
            return;
        const qsizetype kept = m_end - m_p;
        if (m_capacity < 2 * ahead) {
            // Not filled in advance: only what is read into it takes memory.
            auto bigger = std::make_unique_for_overwrite<char[]>(size_t(2 * ahead));
            if (kept > 0)
                std::memcpy(bigger.get(), m_p, size_t(kept));
            m_buffer = std::move(bigger);
            m_capacity = 2 * ahead;
        } else if (kept > 0) {
            std::memmove(m_buffer.get(), m_p, size_t(kept));
        }
        qsizetype filled = kept;
        while (filled < ahead) {
            const qint64 n = StoreFile::ReadSome(m_fd, m_buffer.get() + filled, m_capacity - filled);
            if (n <= 0) {
                m_atEnd = true;
                m_readFailed = n < 0;
                break;
            }
            filled += n;
        }
        m_p = m_buffer.get();
        m_end = m_p + filled;
    }
    // The end of the file: the root's end tag and blanks, nothing more.
    bool TakeEnd()
    {
        while (m_fd >= 0 && !m_atEnd)
            Fill(m_end - m_p + kAhead);
        return !m_readFailed && Take("</morvex>") && AtEndAfterBlanks();
    }
    bool Take(const char* literal)
    {
        const size_t size = std::strlen(literal);
        if (size_t(m_end - m_p) < size) {
            m_short = true;
            return false;
        }
        if (std::memcmp(m_p, literal, size) != 0)
            return false;
        m_p += size;
        return true;
    }
    void SkipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool AtEndAfterBlanks()
    {
        SkipBlanks();
        return m_p == m_end;
    }
    static bool NameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    }
    bool ReadEntry(HistoryEntry& entry)
    {
        if (!Take("<"))
            return false;
        const char* name = m_p;
        while (m_p < m_end && NameChar(*m_p))
            ++m_p;
        if (m_p == name || (*name >= '0' && *name <= '9') || *name == '-' || *name == '.' || !Take(">"))
            return false;
        entry.element = QByteArray(name, m_p - name - 1);
        QByteArray texts[kFieldCount];
        for (int i = 0; i < kFieldCount; ++i)
            if (!ReadField(kFields[i], texts[i]))
                return false;
        if (!Take("</") || !Take(entry.element.constData()) || !Take(">"))
            return false;
        FillRecord(entry.record, texts);
        // The entries of one partner share one copy of the name, as the history window's do.
        const auto known = m_names.constFind(texts[0]);
        if (known != m_names.constEnd())
            entry.record.name = known.value();
        else
            m_names.insert(texts[0], entry.record.name);
        return TextsRoundTrip(entry.record, texts);
    }
    // <field>text</field> or <field/>; the text with only the escapes the writer makes.
    bool ReadField(const char* field, QByteArray& text)
    {
        if (!Take("<") || !Take(field))
            return false;
        if (Take("/>"))
            return true;
        if (!Take(">"))
            return false;
        const char* start = m_p;
        bool escaped = false;
        bool ascii = true;
        while (m_p < m_end && *m_p != '<') {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '&')
                escaped = true;
            else if (c == '>' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
                return false;
            else if (c >= 0x80)
                ascii = false;
            ++m_p;
        }
        if (m_p == m_end) {
            m_short = true; // the text may go on past what was read
            return false;
        }
        text = QByteArray(start, m_p - start);
        if (escaped && !Unescape(text))
            return false;
        if (!ascii && QString::fromUtf8(text).toUtf8() != text)
            return false; // not UTF-8: the full reading repairs it
        return Take("</") && Take(field) && Take(">");
    }
    static bool Unescape(QByteArray& text)
    {
        QByteArray plain;
        plain.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != '&') {
                plain += text[i];
                continue;
            }
            const QByteArray rest = text.mid(i, 5);
            if (rest.startsWith("&amp;")) {
                plain += '&';
                i += 4;
            } else if (rest.startsWith("&lt;")) {
                plain += '<';
                i += 3;
            } else if (rest.startsWith("&gt;")) {
                plain += '>';
                i += 3;
            } else
                return false;
        }
        text = plain;
        return true;
    }

    const char* m_p = nullptr;
    const char* m_end = nullptr;
    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer; // the part of the file being scanned, when reading from a file
    qsizetype m_capacity = 0;
    bool m_atEnd = false;
    bool m_readFailed = false;
    bool m_short = false;               // the scan ran into the end of what was read
    QHash<QByteArray, QString> m_names; // a partner's name as read -> the one copy of it
};

// --- Any file, through the XML parser --------------------------------------------------------------

// The entry of a parsed element, and whether the record says all of it.
bool ReadParsedEntry(pugi::xml_node node, HistoryEntry& entry)
{
    entry.element = QByteArray(node.name());
    QByteArray texts[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i)
        texts[i] = QByteArray(node.child(kFields[i]).text().get());
    FillRecord(entry.record, texts);
    if (node.first_attribute() || *node.value() != '\0')
        return false;
    pugi::xml_node child = node.first_child();
    for (int i = 0; i < kFieldCount; ++i, child = child.next_sibling()) {
        if (!child || child.type() != pugi::node_element || std::strcmp(child.name(), kFields[i]) != 0 ||
            child.first_attribute() || child.first_child())
            return false;
    }
    return !child && TextsRoundTrip(entry.record, texts);
}

} // namespace

HistoryFile::Content HistoryFile::NewContent()
{
    Content content;
    content.head = QByteArray(kOwnDeclaration) + "<" + kXmlRoot + "><" + kXmlList;
    content.tail = QByteArray("</") + kXmlRoot + ">";
    return content;
}

HistoryFile::LoadResult HistoryFile::Load(const QString& path, Content& content, QString* notRegularKind)
{
    // Never blocks: a named pipe or a device in the file's place is refused unopened.
    int fd = -1;
    QString kind;
    StoreFile::ReadResult read = StoreFile::Open(path, fd, &kind);
    if (read == StoreFile::ReadResult::Missing) {
        content = NewContent();
        return LoadResult::NewDocument;
    }
    if (read == StoreFile::ReadResult::Read) {
        bool own = false;
        bool readFailed = false;
        {
            OwnLayoutReader reader(fd);
            own = reader.Read(content);
            readFailed = reader.ReadFailed();
        }
        QByteArray bytes;
        if (!own) {
            content = Content();
            // The full parse wants the whole file at once: read again from its start.
            if (readFailed || ::lseek(fd, 0, SEEK_SET) != 0 || !StoreFile::ReadRest(fd, bytes))
                read = StoreFile::ReadResult::Failed;
        }
        ::close(fd);
        if (own)
            return LoadResult::Loaded;
        if (read == StoreFile::ReadResult::Read) {
            qCInfo(lcHistory) << "history file" << path << "is not in Kestrel's own layout; it is read in full";
            if (ReadParsed(std::move(bytes), content))
                return LoadResult::Loaded;
        }
    }
    content = NewContent();
    if (read == StoreFile::ReadResult::NotRegular) {
        qCWarning(lcHistory) << "history file" << path << "is" << kind << "- it is not read";
        if (notRegularKind)
            *notRegularKind = kind;
        return LoadResult::NotRegular;
    }
    qCWarning(lcHistory) << "history file" << path << "cannot be read; a new history starts and the file is"
                         << "moved aside at the first save";
    return LoadResult::Unreadable;
}

bool HistoryFile::ReadOwnLayout(const QByteArray& bytes, Content& content)
{
    OwnLayoutReader reader(bytes.constData(), bytes.constData() + bytes.size());
    if (reader.Read(content))
        return true;
    content = Content();
    return false;
}

bool HistoryFile::ReadParsed(QByteArray bytes, Content& content)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(bytes.data(), size_t(bytes.size()), XmlNode::ParseOptions(), pugi::encoding_auto);
    if (!result || !doc.document_element())
        return false;
    XmlNode::MakeUtf8(doc);
    pugi::xml_node list = XmlNode(doc.document_element()).GetChild(kXmlList).Raw();

    content = Content();
    QByteArray before;
    // The list's own leading text comes first whatever happens to the entries after it.
    if (*list.value() != '\0') {
        pugi::xml_document scratch;
        scratch.append_child(pugi::node_pcdata).set_value(list.value());
        before = XmlNode::Print(scratch.first_child());
        list.set_value("");
    }
    for (pugi::xml_node node = list.first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        if (node.type() != pugi::node_element) {
            before += XmlNode::Print(node);
        } else {
            auto entry = std::make_shared<HistoryEntry>();
            if (!ReadParsedEntry(node, *entry))
                entry->ChangeRare().raw = XmlNode::Print(node);
            if (!before.isEmpty())
                entry->ChangeRare().before = std::exchange(before, QByteArray());
            content.entries.push_back(std::move(entry));
        }
        list.remove_child(node);
        node = next;
    }
    content.trailing = before;

    // The rest of the file, written round a mark in the list's place.
    const QByteArray mark = "kestrel-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    list.append_child(pugi::node_pi).set_name(mark.constData());
    const QByteArray whole = XmlNode::Print(doc);
    const QByteArray placed = "><?" + mark + "?></" + kXmlList;
    const qsizetype at = whole.indexOf(placed);
    if (at < 0)
        return false;
    content.head = whole.left(at);
    content.tail = whole.mid(at + placed.size() + 1); // after "</list>"
    return true;
}

void HistoryFile::AppendEntry(QByteArray& out, const HistoryEntry& entry)
{
    out += entry.Before();
    if (!entry.Raw().isEmpty()) {
        out += entry.Raw();
        return;
    }
    const HistoryRecord& r = entry.record;
    out += '<';
    out += entry.element;
    out += '>';
    AppendField(out, kXmlName, r.name.toUtf8());
    AppendField(out, kXmlTime, r.time.toUtf8());
    AppendField(out, kXmlFile, r.file.toUtf8());
    AppendField(out, kXmlType, QByteArray::number(r.type));
    AppendField(out, kXmlDuration, QByteArray::number(r.duration));
    AppendField(out, kXmlNew, r.isNew ? "true" : "false");
    AppendField(out, kXmlNote, NoteToFile(r.note).toUtf8());
    out += "</";
    out += entry.element;
    out += '>';
}

namespace {

// Writes content piece by piece through put (which answers false once a piece failed).
template <class Put>
bool Produce(const HistoryFile::Content& content, Put put)
{
    QByteArray block;
    block.reserve(kWriteBlock + 4096);
    block += content.head;
    if (content.entries.empty() && content.trailing.isEmpty()) {
        block += "/>";
    } else {
        block += '>';
        for (const HistoryEntryPtr& entry : content.entries) {
            HistoryFile::AppendEntry(block, *entry);
            if (block.size() >= kWriteBlock) {
                if (!put(block))
                    return false;
                block.resize(0);
            }
        }
        block += content.trailing;
        block += "</";
        block += kXmlList;
        block += '>';
    }
    block += content.tail;
    return put(block);
}

} // namespace

bool HistoryFile::Write(const QString& path, const Content& content, int* error)
{
    return AtomicFile::WriteFrom(
        path,
        [&](const AtomicFile::Sink& sink) {
            return Produce(content, [&](const QByteArray& block) { return sink(block.constData(), block.size()); });
        },
        error);
}

QByteArray HistoryFile::Bytes(const Content& content)
{
    QByteArray out;
    Produce(content, [&](const QByteArray& block) {
        out += block;
        return true;
    });
    return out;
}

namespace {

// The raw element parsed, changed by change, and written back; the entry as it was when its
// text does not parse (it was written by the parser, so it always does).
template <class Change>
HistoryEntryPtr ChangedRaw(const HistoryEntryPtr& entry, Change change)
{
    QByteArray text = entry->Raw();
    pugi::xml_document doc;
    if (!XmlNode::ParseUtf8(doc, text) || !doc.document_element())
        return entry;
    auto changed = std::make_shared<HistoryEntry>(*entry);
    change(XmlNode(doc.document_element()), *changed);
    changed->ChangeRare().raw = XmlNode::Print(doc.document_element());
    return changed;
}

} // namespace

HistoryEntryPtr HistoryFile::Filled(const HistoryEntryPtr& entry)
{
    if (entry->Raw().isEmpty() || entry->Filled())
        return entry;
    return ChangedRaw(entry, [](const XmlNode& node, HistoryEntry& changed) {
        // In the order the history's readers have always asked for them.
        node.GetChild(kXmlName).GetText();
        node.GetChild(kXmlTime).GetText();
        node.GetChild(kXmlFile).GetText();
        node.GetChild(kXmlType).GetInt(0);
        node.GetChild(kXmlNew).GetBool(false);
        node.GetChild(kXmlDuration).GetInt(0);
        node.GetChild(kXmlNote).GetText();
        changed.ChangeRare().filled = true;
    });
}

HistoryEntryPtr HistoryFile::Played(const HistoryEntryPtr& entry)
{
    if (entry->Raw().isEmpty()) {
        if (!entry->record.isNew)
            return entry;
        auto changed = std::make_shared<HistoryEntry>(*entry);
        changed->record.isNew = false;
        return changed;
    }
    HistoryEntryPtr changed = ChangedRaw(entry, [](const XmlNode& node, HistoryEntry& result) {
        node.GetChild(kXmlNew).SetBool(false);
        result.record.isNew = false;
    });
    return changed->Raw() == entry->Raw() && !entry->record.isNew ? entry : changed;
}

HistoryEntryPtr HistoryFile::Made(const HistoryRecord& record, const QByteArray& element)
{
    auto entry = std::make_shared<HistoryEntry>();
    entry->record = record;
    entry->element = element;
    return entry;
}
