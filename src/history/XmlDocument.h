#pragma once
// A small wrapper over the XML DOM the history store works on. Child lookups get or create:
// asking for a missing child appends an empty one, so a read may add elements in memory that
// reach the file with the next save.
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

private:
    mutable pugi::xml_node m_node; // a handle: the node it names is not part of this object
};

// Between changes a document is held as its written text, compressed, rather than as a tree: the
// tree of a long history takes several times the room of its text, the text ten times that of
// the compressed text. Park() lets the tree go; the next GetRoot() reads it back from the text,
// which gives the same tree (the text is what the tree wrote), and Save() of a parked document
// writes the text as it stands.
class XmlDocument {
public:
    enum class LoadResult { NewDocument, Loaded, Unreadable };

    // Loads the file at path; without one, starts a document holding only the declaration.
    // An unreadable file leaves the same fresh document, and the next Save moves the file aside
    // (path + ".unreadable-<UTC time>") before it writes, so nothing of it is lost.
    LoadResult Load(const QString& path);
    // Writes the whole document atomically; remembers the path on success. The document is
    // parked afterwards, whether the write succeeded or not: the text holds every change.
    // error (when given) receives the errno of a failed save.
    bool Save(const QString& path, int* error = nullptr);
    // Holds the document as its text from now on; nodes taken from it before are invalid.
    void Park();
    bool Parked() const { return !m_parked.isNull(); }
    // The document element, created as "morvex" when there is none; a parked document is read
    // back first (invalid when that fails, the text being kept as it is).
    XmlNode GetRoot();
    bool HasDocument() const { return m_loaded; }
    const QString& Path() const { return m_path; }
    // The document as it would be written.
    QByteArray ToBytes() const;

private:
    void StartNew();
    bool Unpark();
    void ParkText(const QByteArray& text);
    QByteArray ParkedText() const;

    QByteArray m_text; // the text the tree was read from, which holds its names and values
    pugi::xml_document m_doc;
    QString m_path;
    QString m_unreadablePath;   // a file that failed to parse, still to be moved aside
    QByteArray m_parked;        // the document's text, compressed, while parked; null while it is a tree
    bool m_parkedPlain = false; // held uncompressed (compressing failed)
    bool m_loaded = false;
    mutable qsizetype m_lastSize = 0; // size of the last written document
};
