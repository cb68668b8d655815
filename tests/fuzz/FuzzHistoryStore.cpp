// libFuzzer target: arbitrary bytes as the history file. The store loads them, every entry is
// read, one is added (which saves), and a second store loads the saved file: it must read the
// same entries and the added one, whatever the first file held.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "history/HistoryStore.h"

namespace {

QString g_folder;

void Setup()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Memory-backed, so the saves' flushes cost nothing.
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_folder = base + "/kestrel-fuzz-history-" + QString::number(::getpid());
    QDir().mkpath(g_folder);
}

std::vector<HistoryRecord> ReadAll(HistoryStore& store)
{
    std::vector<HistoryRecord> records;
    const int count = store.GetCount();
    for (int i = 0; i < count; ++i) {
        HistoryRecord record;
        if (!store.GetRecord(i, record))
            std::abort(); // counted but not readable
        records.push_back(record);
    }
    return records;
}

bool Same(const HistoryRecord& a, const HistoryRecord& b)
{
    return a.type == b.type && a.isNew == b.isNew && a.duration == b.duration && a.name == b.name && a.time == b.time &&
           a.file == b.file && a.note == b.note;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (Setup(), true);
    (void)ready;
    QDir folder(g_folder);
    folder.removeRecursively();
    folder.mkpath(g_folder);
    const QString path = g_folder + "/record.xml";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }

    std::vector<HistoryRecord> expected;
    {
        HistoryStore store;
        store.Open(path);
        expected = ReadAll(store);
        HistoryRecord added;
        added.name = QString::fromUtf8("fuzz.zo\xC3\xAB,caf\xC3\xA9");
        added.time = QStringLiteral("4102444800");
        added.file = QString::fromUtf8("/home/ann/Documents/Morvex/caf\xC3\xA9.mp3");
        added.note = QStringLiteral("one\r\ntwo");
        added.duration = 42;
        added.type = 2;
        if (!store.Add(added))
            return 0; // an entry with that name and time is there already
        expected.push_back(added);
    }
    HistoryStore reloaded;
    reloaded.Open(path);
    const std::vector<HistoryRecord> actual = ReadAll(reloaded);
    if (actual.size() != expected.size())
        std::abort();
    for (size_t i = 0; i < actual.size(); ++i)
        if (!Same(actual[i], expected[i]))
            std::abort();
    return 0;
}
