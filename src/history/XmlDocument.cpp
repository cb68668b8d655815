#include "history/XmlDocument.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <zstd.h>
#include <string>
#include <strings.h>

#include "history/HistoryConstants.h"
#include "history/HistoryLog.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConstants.h"
#include "platform/StoreFile.h"
#include "platform/StoreProblems.h"

namespace {

// Hand-edited files may carry comments and processing instructions; keep them. Whitespace
// between elements is dropped, whitespace that is an element's whole text is kept. Line ends
// are taken as they stand: the writer puts a carriage return back as a raw byte, so one read as
// a line end would come back as a different text after the next start. An element's leading
// text is held in the element itself rather than in a text node of its own: a history entry is
// eight elements instead of fifteen nodes, and it reads and writes back the same.
constexpr unsigned kParseOptions = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_declaration |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
// No indentation; the declaration is a node of the document and is not added by the writer.
constexpr unsigned kFormat = pugi::format_raw | pugi::format_no_declaration;

QByteArray Utf8(const QString& text) { return text.toUtf8(); }

// The text as valid UTF-8: a byte sequence that is no UTF-8 becomes U+FFFD. Null when the text
// is valid already (the common case: plain ASCII is checked without converting).
QByteArray RepairedUtf8(const char* text)
{
    const char* p = text;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (!*p)
        return {};
    const QByteArray original(text);
    // A U+FEFF at the start is a character of the text here, not a byte-order mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    const QString decoded = decoder(original);
    QByteArray repaired = decoded.toUtf8();
    return repaired == original ? QByteArray() : repaired;
}

// Whatever encoding the file was read from, the DOM is UTF-8 once parsed and is written as
// UTF-8: the file starts with Kestrel's own declaration (saying UTF-8, whatever the old one said,
// and nothing a reader could take for another encoding), and bytes that were never UTF-8 (a
// file with invalid bytes) are replaced rather than written back raw.
void MakeUtf8(pugi::xml_document& doc)
{
    while (doc.first_child().type() == pugi::node_declaration)
        doc.remove_child(doc.first_child());
    pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = kXmlDeclVersion;
    decl.append_attribute("encoding") = kXmlDeclEncoding;
    decl.append_attribute("standalone") = kXmlDeclStandalone;
    struct Repair : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node& node) override
        {
            if (const QByteArray name = RepairedUtf8(node.name()); !name.isNull())
                node.set_name(name.constData());
            // An element's own text (held in the element itself) is set through its text.
            if (const QByteArray value = RepairedUtf8(node.value()); !value.isNull()) {
                if (node.type() == pugi::node_element)
                    node.text().set(value.constData());
                else
                    node.set_value(value.constData());
            }
            for (pugi::xml_attribute attribute : node.attributes()) {
                if (const QByteArray name = RepairedUtf8(attribute.name()); !name.isNull())
                    attribute.set_name(name.constData());
                if (const QByteArray value = RepairedUtf8(attribute.value()); !value.isNull())
                    attribute.set_value(value.constData());
            }
            return true;
        }
    } repair;
    doc.traverse(repair);
}

class ByteWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(size));
    }
    QByteArray bytes;
};

} // namespace

XmlNode XmlNode::GetChild(const char* name) const
{
    if (!IsValid())
        return {};
    pugi::xml_node child = m_node.child(name);
    if (!child)
        child = m_node.append_child(name);
    return XmlNode(child);
}

QString XmlNode::GetText() const { return IsValid() ? QString::fromUtf8(m_node.text().get()) : QString(); }

QString XmlNode::GetText(const QString& def) const
{
    QString text = GetText();
    if (text.isEmpty() && !def.isEmpty()) {
        SetText(def);
        text = def;
    }
    return text;
}

bool XmlNode::GetBool(bool def) const
{
    const char* text = IsValid() ? m_node.text().get() : "";
    if (strcasecmp(text, "true") == 0)
        return true;
    if (strcasecmp(text, "false") == 0)
        return false;
    SetBool(def);
    return def;
}

int XmlNode::GetInt(int def) const
{
    const char* text = IsValid() ? m_node.text().get() : "";
    if (*text == '\0') {
        SetInt(def);
        return def;
    }
    // Leading blanks, an optional sign and digits; whatever follows is ignored. Values beyond
    // the 32-bit range stop at its ends.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

bool XmlNode::SetText(const QString& text) const { return IsValid() && m_node.text().set(Utf8(text).constData()); }

bool XmlNode::SetBool(bool value) const { return IsValid() && m_node.text().set(value ? "true" : "false"); }

bool XmlNode::SetInt(int value) const { return IsValid() && m_node.text().set(std::to_string(value).c_str()); }

bool XmlNode::Remove() const
{
    if (!IsValid())
        return false;
    pugi::xml_node parent = m_node.parent();
    return parent && parent.remove_child(m_node);
}

void XmlDocument::StartNew()
{
    m_parked = QByteArray();
    m_doc.reset();
    m_text = QByteArray();
    pugi::xml_node decl = m_doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = kXmlDeclVersion;
    decl.append_attribute("encoding") = kXmlDeclEncoding;
    decl.append_attribute("standalone") = kXmlDeclStandalone;
}

XmlDocument::LoadResult XmlDocument::Load(const QString& path)
{
    m_path = path;
    m_unreadablePath.clear();
    m_loaded = true;
    // Never blocks: a named pipe or a device in the file's place is refused unopened.
    QByteArray bytes;
    QString kind;
    const StoreFile::ReadResult read = StoreFile::Read(path, bytes, &kind);
    if (read == StoreFile::ReadResult::Missing) {
        StartNew();
        return LoadResult::NewDocument;
    }
    if (read == StoreFile::ReadResult::Read) {
        m_parked = QByteArray();
        m_doc.reset();
        // The tree is built in the file's own bytes, which live as long as it does.
        m_text = bytes;
        const pugi::xml_parse_result result =
            m_doc.load_buffer_inplace(m_text.data(), size_t(m_text.size()), kParseOptions, pugi::encoding_auto);
        if (result && m_doc.document_element()) {
            MakeUtf8(m_doc);
            return LoadResult::Loaded;
        }
    }
    if (read == StoreFile::ReadResult::NotRegular) {
        qCWarning(lcHistory) << "history file" << path << "is" << kind << "- it is not read";
        ShowMessageBox(nullptr, QString::fromUtf8(kTextHistoryNotRegular).arg(QDir::toNativeSeparators(path), kind),
                       QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
    }
    // Unreadable: start afresh, and keep the old file until the first save moves it aside.
    qCWarning(lcHistory) << "history file" << path << "cannot be read; a new history starts and the file is"
                         << "moved aside at the first save";
    StartNew();
    m_unreadablePath = path;
    return LoadResult::Unreadable;
}

void XmlDocument::ParkText(const QByteArray& text)
{
    QByteArray packed(qsizetype(ZSTD_compressBound(size_t(text.size()))), Qt::Uninitialized);
    const size_t size = ZSTD_compress(packed.data(), size_t(packed.size()), text.constData(), size_t(text.size()),
                                      kParkedCompressionLevel);
    if (ZSTD_isError(size)) {
        m_parked = text; // held as it is: more room, nothing lost
        m_parkedPlain = true;
    } else {
        packed.truncate(qsizetype(size));
        m_parked = packed;
        m_parkedPlain = false;
    }
    m_parked.squeeze();
    m_doc.reset();
    m_text = QByteArray();
    // The tree's pages lie between other allocations of the same time; hand them back to the
    // system rather than keep them for the next change.
    malloc_trim(0);
}

QByteArray XmlDocument::ParkedText() const
{
    if (m_parkedPlain)
        return m_parked;
    const unsigned long long size = ZSTD_getFrameContentSize(m_parked.constData(), size_t(m_parked.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > quint64(INT32_MAX))
        return {};
    QByteArray text(qsizetype(size), Qt::Uninitialized);
    const size_t got = ZSTD_decompress(text.data(), size_t(text.size()), m_parked.constData(), size_t(m_parked.size()));
    if (ZSTD_isError(got) || got != size)
        return {};
    return text;
}

QByteArray XmlDocument::ToBytes() const
{
    if (Parked())
        return ParkedText();
    ByteWriter writer;
    writer.bytes.reserve(m_lastSize + m_lastSize / 8 + 4096); // the file only grows by an entry at a time
    m_doc.save(writer, "", kFormat, pugi::encoding_utf8);
    m_lastSize = writer.bytes.size();
    return writer.bytes;
}

bool XmlDocument::Save(const QString& path, int* error)
{
    if (!m_loaded || path.isEmpty())
        return false;
    if (!m_unreadablePath.isEmpty()) {
        // Never write over a history we could not read.
        QString aside;
        if (!AtomicFile::MoveAside(m_unreadablePath, &aside)) {
            if (error)
                *error = errno;
            qCWarning(lcHistory) << "the unreadable history" << m_unreadablePath << "cannot be moved aside";
            return false;
        }
        qCInfo(lcHistory) << "the unreadable history was moved aside to" << aside;
        ReportStoreProblem(StoreProblem::HistoryMovedAside, aside);
        m_unreadablePath.clear();
    }
    const QByteArray text = ToBytes();
    if (text.isEmpty())
        return false; // a parked text that no longer reads; it stays as it is
    if (!Parked())
        ParkText(text);
    if (!AtomicFile::Write(path, text, error))
        return false;
    m_path = path;
    return true;
}

void XmlDocument::Park()
{
    if (!m_loaded || Parked())
        return;
    ParkText(ToBytes());
}

bool XmlDocument::Unpark()
{
    if (!Parked())
        return true;
    // The text was written from a tree with Kestrel's own declaration, in UTF-8, and reads back
    // with the options of the first read to the same tree.
    m_text = ParkedText();
    if (m_text.isEmpty() ||
        !m_doc.load_buffer_inplace(m_text.data(), size_t(m_text.size()), kParseOptions, pugi::encoding_utf8)) {
        m_doc.reset();
        m_text = QByteArray();
        return false;
    }
    m_parked = QByteArray();
    return true;
}

XmlNode XmlDocument::GetRoot()
{
    if (!m_loaded || !Unpark())
        return {};
    pugi::xml_node root = m_doc.document_element();
    if (!root)
        root = m_doc.append_child(kXmlRoot);
    return XmlNode(root);
}
