/*
 * Keeps the recording in progress: Begin fills its fields, End copies them into a history entry,
 * and the call ids grow as one comma-separated text.
 */
#include "recorder/CurrentRecording.h"

#include <QStringList>

void CurrentRecording::Begin(int recordType, const QString& displayName, std::int64_t start, const QString& path)
{
    type = recordType;
    isNew = true;
    duration = 0;
    name = displayName;
    startTime = start;
    time = QString::number(static_cast<qint64>(start));
    file = path;
    note.clear();
}

HistoryRecord CurrentRecording::End(std::int64_t now) const
{
    HistoryRecord record;
    record.type = type;
    record.isNew = isNew;
    // Narrowed to int: a start of 100 and now of 160 give 60.
    record.duration = static_cast<int>(now - startTime);
    record.name = name;
    record.time = time;
    record.file = file;
    record.note = note;
    return record;
}

void CurrentRecording::AddCall(const QString& callId)
{
    if (callIds.isEmpty()) {
        callIds = callId;
        return;
    }
    // Later ids are compared with each element, so adding "AB" to "ab,cd" changes nothing.
    const QStringList ids = callIds.split(u',');
    for (const QString& id : ids)
        if (id.compare(callId, Qt::CaseInsensitive) == 0)
            return;
    callIds += u',';
    callIds += callId;
}

bool CurrentRecording::CallIdsContain(const QString& callId) const { return callIds.contains(callId); }
