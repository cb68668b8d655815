#include "history/XmlNode.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "history/HistoryConstants.h"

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
} // namespace

void XmlNode::MakeUtf8(pugi::xml_document& doc)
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

namespace {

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

bool XmlNode::BoolOf(const char* text, bool def)
{
    if (strcasecmp(text, "true") == 0)
        return true;
    if (strcasecmp(text, "false") == 0)
        return false;
    return def;
}

bool XmlNode::GetBool(bool def) const
{
    const char* text = IsValid() ? m_node.text().get() : "";
    if (strcasecmp(text, "true") != 0 && strcasecmp(text, "false") != 0) {
        SetBool(def);
        return def;
    }
    return BoolOf(text, def);
}

int XmlNode::GetInt(int def) const
{
    const char* text = IsValid() ? m_node.text().get() : "";
    if (*text == '\0') {
        SetInt(def);
        return def;
    }
    return IntOf(text, def);
}

int XmlNode::IntOf(const char* text, int def)
{
    if (*text == '\0')
        return def;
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

unsigned XmlNode::ParseOptions() { return kParseOptions; }

bool XmlNode::ParseUtf8(pugi::xml_document& doc, QByteArray& bytes)
{
    return bool(doc.load_buffer_inplace(bytes.data(), size_t(bytes.size()), kParseOptions, pugi::encoding_utf8));
}

QByteArray XmlNode::Print(pugi::xml_node node)
{
    ByteWriter writer;
    node.print(writer, "", kFormat, pugi::encoding_utf8);
    return writer.bytes;
}
