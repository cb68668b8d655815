#pragma once
// A small record, kept on disk, of the recordings under way: one is listed (written atomically)
// as soon as its file is opened and taken off once its history entry is safe. Should Kestrel be
// killed, or the power fail, in the middle of a call, the MP3 plays up to that point but has no
// entry; at the next start Recover gives each listed recording whose file exists and is not in
// the history an entry, its duration being the sound the file really holds.
//
// The record is Folders::AppState() + "/recordings-in-progress.json". User-interface thread only.
#include <QSet>
#include <QString>

#include <vector>

#include "history/HistoryRecord.h"

class HistoryStore;

class RecordingsInProgress {
public:
    static QString DefaultPath();
    explicit RecordingsInProgress(QString path = DefaultPath());

    // Lists the recording (replacing a listed one with its file); false when the record could not
    // be written.
    bool Add(const HistoryRecord& recording);
    // Takes the recording with this file off the list; the record is removed once it is empty.
    bool Remove(const QString& file);
    // What the record lists now.
    std::vector<HistoryRecord> Listed() const;

    // Gives every listed recording that has no entry yet an entry in history and clears the
    // list: the listed name, type and start time, the duration measured from the file. A listed
    // file that is gone, or that has no entry's worth of sound (empty), gets none (an empty file
    // is removed). A recording whose entry cannot be added stays listed, and so does one this run
    // listed itself: it is still being recorded (the history may load after a call began).
    // Returns the entries made.
    std::vector<HistoryRecord> Recover(HistoryStore& history);

    const QString& Path() const { return m_path; }

private:
    bool Write(const std::vector<HistoryRecord>& list);

    QString m_path;
    QSet<QString> m_thisRun; // files this run listed and has not taken off
};
