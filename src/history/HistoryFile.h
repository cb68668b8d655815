#pragma once
// The history file's written form: reading record.xml straight into entries (no document tree
// kept) and writing entries back as a stream. Every part of a file that is not an entry Kestrel
// understands in full (a hand-written element, comments, text, elements beside the list) is
// kept as the bytes it is written as, so it comes back exactly as it was.
//
// A file as Kestrel writes it is read by a scanner of its own layout, in blocks as the scan goes,
// so the file is never held whole beside its entries; anything else (another encoding, comments,
// attributes, an unusual entry) is read again whole, through a full XML parse, which gives the same
// entries.
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "history/HistoryRecord.h"

// One entry of the list. Shared between the store and a save under way, so never changed once
// made: a change makes a new one.
struct HistoryEntry {
    // What only entries Kestrel did not write as they are have: kept apart, so that the many others
    // (every entry of a file Kestrel wrote) carry one empty pointer for it.
    struct Rare {
        QByteArray raw;      // the whole element as written, when its record does not say it all; else empty
        QByteArray before;   // what stands in the list before it that is no entry (comments, text), as written
        bool filled = false; // raw holds the elements a reader fills in (see HistoryFile::Filled)
    };

    HistoryRecord record;
    QByteArray element;               // the entry's element name
    std::shared_ptr<const Rare> rare; // null when all of it is empty

    const QByteArray& Raw() const { return rare ? rare->raw : None(); }
    const QByteArray& Before() const { return rare ? rare->before : None(); }
    bool Filled() const { return rare && rare->filled; }
    // The rare part, as a copy of this entry's own to change.
    Rare& ChangeRare()
    {
        auto own = rare ? std::make_shared<Rare>(*rare) : std::make_shared<Rare>();
        Rare& changed = *own;
        rare = std::move(own);
        return changed;
    }

private:
    static const QByteArray& None()
    {
        static const QByteArray none;
        return none;
    }
};
using HistoryEntryPtr = std::shared_ptr<const HistoryEntry>;

class HistoryFile {
public:
    enum class LoadResult { NewDocument, Loaded, Unreadable, NotRegular };

    // What a file holds, in the order it is written: head, then (unless the list is empty)
    // ">", each entry's before and bytes, trailing, "</list>", tail; an empty list is "/>".
    struct Content {
        QByteArray head; // up to the list's name and attributes: "...<morvex><list"
        std::vector<HistoryEntryPtr> entries;
        QByteArray trailing; // after the last entry, inside the list
        QByteArray tail;     // after the list: "</morvex>"
    };

    // What a new history holds: the declaration, an empty list.
    static Content NewContent();
    // Reads the file at path into content. Without a file, or with one that cannot be read
    // (notRegularKind then names what is there when it is no regular file), content is new.
    static LoadResult Load(const QString& path, Content& content, QString* notRegularKind = nullptr);
    // Reads a file's bytes; false when they are not Kestrel's own layout (Load then parses them in full).
    static bool ReadOwnLayout(const QByteArray& bytes, Content& content);
    // Reads any well-formed file's bytes; false when they cannot be parsed.
    static bool ReadParsed(QByteArray bytes, Content& content);
    // Writes content atomically to path; error (when given) receives the errno of a failure.
    static bool Write(const QString& path, const Content& content, int* error = nullptr);
    // Content as written.
    static QByteArray Bytes(const Content& content);

    // The entry as the history's first readers left it: the elements a read looks for and did
    // not find are added, texts that are not what they should be replaced by the defaults read.
    static HistoryEntryPtr Filled(const HistoryEntryPtr& entry);
    // The entry marked played ("new" false).
    static HistoryEntryPtr Played(const HistoryEntryPtr& entry);
    // A new entry of Kestrel's own for the record.
    static HistoryEntryPtr Made(const HistoryRecord& record, const QByteArray& element);
    // Appends the entry's element as written.
    static void AppendEntry(QByteArray& out, const HistoryEntry& entry);
};
