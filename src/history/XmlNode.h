#pragma once
// A small wrapper over the XML DOM that hand-written history entries are read and changed in.
// Child lookups get or create: asking for a missing child appends an empty one, so a read may
// add elements that reach the file with the next save. Also the reading and writing options
// every history file is handled with.
#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(pugi::xml_node node) : m_node(node) { }

    bool IsValid() const { return m_node.type() == pugi::node_element; }
    // The first child element with this name, created (empty, last) when there is none.
    XmlNode GetChild(const char* name) const;
    // The element's text; an empty text with a default given takes the default.
    QString GetText() const;
    QString GetText(const QString& def) const;
    // "true"/"false" in any letter case; any other text is replaced by the default.
    bool GetBool(bool def) const;
    // The decimal value of the text (leading sign and digits, the rest ignored, no digits 0);
    // an empty text is replaced by the default.
    int GetInt(int def) const;
    bool SetText(const QString& text) const;
    bool SetBool(bool value) const;
    bool SetInt(int value) const;
    // Removes the element from its parent.
    bool Remove() const;

    pugi::xml_node Raw() const { return m_node; }

    // What GetBool and GetInt give for a text, without changing anything.
    static bool BoolOf(const char* text, bool def);
    static int IntOf(const char* text, int def);

    // Hand-edited files may carry comments and processing instructions; they are kept (see the
    // source for the details).
    static unsigned ParseOptions();
    // Parses bytes known to be UTF-8 (what Kestrel wrote) into doc, in place in bytes.
    static bool ParseUtf8(pugi::xml_document& doc, QByteArray& bytes);
    // The node as Kestrel writes it: no indentation, UTF-8.
    static QByteArray Print(pugi::xml_node node);
    // Makes a parsed document UTF-8 throughout, under Kestrel's own declaration.
    static void MakeUtf8(pugi::xml_document& doc);

private:
    mutable pugi::xml_node m_node; // a handle: the node it names is not part of this object
};
