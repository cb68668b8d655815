/*
 * Keeps a JSON array on disk of the recordings whose history entries are not yet saved, each with
 * its file, name, start time and type. Listed parses it; Add and Remove read the whole list,
 * change it and rewrite it through Write, which deletes the file once the list is empty. Recover
 * turns listed files left by an earlier run into history entries, measuring each MP3. It skips the
 * files in m_thisRun, which Add and Remove keep up to date.
 */
#include "recorder/RecordingsInProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "audio/Mp3Length.h"
#include "history/HistoryStore.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/StoreFile.h"
#include "recorder/RecorderConstants.h"
#include "recorder/RecorderLog.h"

QString RecordingsInProgress::DefaultPath() { return Folders::AppState() + "/" + kInProgressFileName; }

RecordingsInProgress::RecordingsInProgress(QString path) : m_path(std::move(path)) { }

std::vector<HistoryRecord> RecordingsInProgress::Listed() const
{
    std::vector<HistoryRecord> list;
    QByteArray text;
    if (StoreFile::Read(m_path, text) != StoreFile::ReadResult::Read)
        return list;
    // Unparsable text or a non-array gives an empty array here, so a damaged record lists nothing;
    // objects without a file are dropped.
    for (const QJsonValue& value : QJsonDocument::fromJson(text).array()) {
        const QJsonObject o = value.toObject();
        HistoryRecord r;
        r.file = o.value("file").toString();
        r.name = o.value("name").toString();
        r.time = o.value("time").toString();
        r.type = o.value("type").toInt();
        if (!r.file.isEmpty())
            list.push_back(r);
    }
    return list;
}

bool RecordingsInProgress::Write(const std::vector<HistoryRecord>& list)
{
    // An empty list deletes the record rather than writing "[]", and counts as success when it is
    // already absent.
    if (list.empty())
        return !QFile::exists(m_path) || QFile::remove(m_path);
    QJsonArray array;
    for (const HistoryRecord& r : list)
        array.append(QJsonObject{{"file", r.file}, {"name", r.name}, {"time", r.time}, {"type", r.type}});
    const bool written = Folders::Ensure(QFileInfo(m_path).absolutePath()) &&
                         AtomicFile::Write(m_path, QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!written)
        qCWarning(lcRecorder) << "the record of recordings in progress" << m_path << "cannot be written";
    return written;
}

bool RecordingsInProgress::Add(const HistoryRecord& recording)
{
    std::vector<HistoryRecord> list = Listed();
    // Listing the same file again replaces its entry instead of duplicating it, and moves it to
    // the end.
    std::erase_if(list, [&](const HistoryRecord& r) { return r.file == recording.file; });
    list.push_back(recording);
    // Noted even when the write below fails, so Recover still leaves this run's own recording
    // alone.
    m_thisRun.insert(recording.file);
    return Write(list);
}

bool RecordingsInProgress::Remove(const QString& file)
{
    std::vector<HistoryRecord> list = Listed();
    m_thisRun.remove(file);
    const auto removed = std::erase_if(list, [&](const HistoryRecord& r) { return r.file == file; });
    // When the file was not listed, nothing is rewritten and the result is true.
    return removed == 0 || Write(list);
}

std::vector<HistoryRecord> RecordingsInProgress::Recover(HistoryStore& history)
{
    std::vector<HistoryRecord> recovered;
    std::vector<HistoryRecord> left;
    for (HistoryRecord record : Listed()) {
        if (m_thisRun.contains(record.file)) {
            left.push_back(record);
            continue;
        }
        const QFileInfo file(record.file);
        // Neither case goes into left, so the rewrite at the end drops them from the record.
        if (!file.isFile() || history.HasFile(record.file))
            continue; // gone, or its entry was saved after all
        const std::optional<Mp3Length> length = MeasureMp3(record.file);
        if (!length) {
            left.push_back(record); // cannot be read now; tried again at the next start
            continue;
        }
        if (length->frames == 0) {
            // Not one frame of sound: nothing to keep an entry for.
            if (file.size() == 0)
                QFile::remove(record.file);
            qCInfo(lcRecorder) << "the interrupted recording" << record.file << "holds no sound; no entry is made";
            continue;
        }
        record.duration = int(length->WholeSeconds());
        record.isNew = true;
        record.note = QString::fromLatin1(kTextRecoveredNote);
        if (!history.Add(record)) {
            // When the history already holds the file, the record is dropped; otherwise it is
            // retried at the next start.
            if (!history.HasFile(record.file))
                left.push_back(record);
            continue;
        }
        qCInfo(lcRecorder) << "the interrupted recording" << record.file << "was given its entry," << record.duration
                           << "seconds";
        recovered.push_back(record);
    }
    // Off the list only once the history file holds their entries: a kill meanwhile would lose them.
    if (!recovered.empty() && !history.Flush())
        left.insert(left.end(), recovered.begin(), recovered.end());
    // The record is rewritten with just the kept entries; a failed write is only logged inside
    // Write.
    Write(left);
    return recovered;
}
