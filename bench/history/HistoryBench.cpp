// The history store over generated histories (10 000 and 200 000 entries by default, or the sizes
// given as arguments). Per size it prints one line:
//   entries=... file_mb=... load_ms=... stall_add_max_ms=... stall_add_median_ms=...
//   stall_mark_max_ms=... stall_remove_max_ms=... write_median_ms=... write_max_ms=...
// load_ms: from the start of the load to every record handed out (Records()).
// stall_*: how long the calling (user-interface) thread is held by one Add (a call's end),
// MarkPlayed or Remove, each made while the writer is still busy with the one before.
// write_*: from a change to the file holding it (Flush returns), for one change at a time.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "history/HistoryStore.h"

namespace {

constexpr int kTimedOps = 20;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QByteArray GeneratedHistory(int entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><morvex><list>";
    xml.reserve(qsizetype(entries) * 260);
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray tag = "rec20240101" + QByteArray::number(1000000 + i);
        xml += "<" + tag + "><name>partner" + n + "</name><time>" + QByteArray::number(1700000000 + i) +
               "</time><file>/home/ann/Documents/Morvex/partner" + n + "_2024-01-01_10-00-00.mp3</file><type>" +
               QByteArray::number(1 + i % 3) + "</type><duration>" + QByteArray::number(i % 3600) + "</duration><new>" +
               (i % 2 ? "true" : "false") + "</new><note>note " + n + "alineddsecond line</note></" + tag + ">";
    }
    return xml + "</list></morvex>";
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

HistoryRecord NewRecord(int i)
{
    HistoryRecord record;
    record.name = QString("new%1").arg(i);
    record.time = QString::number(1800000000 + i);
    record.file = QString("/home/ann/Documents/Morvex/new%1.mp3").arg(i);
    return record;
}

bool RunOnce(int entries)
{
    QTemporaryDir dir(QDir::tempPath() + "/kestrel-bench-XXXXXX");
    const QString path = dir.path() + "/record.xml";
    const QByteArray xml = GeneratedHistory(entries);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(xml);
    }

    HistoryStore store;
    auto start = Clock::now();
    store.OpenInBackground(path);
    const int loaded = static_cast<int>(store.Records().size());
    const double loadMs = MsSince(start);
    if (loaded != entries) {
        std::fprintf(stderr, "loaded %d of %d entries\n", loaded, entries);
        return false;
    }

    // Changes one after the other, each while the writer still writes the one before.
    std::vector<double> add, mark, remove;
    for (int i = 0; i < kTimedOps; ++i) {
        start = Clock::now();
        if (!store.Add(NewRecord(i)))
            return false;
        add.push_back(MsSince(start));
    }
    const int middle = entries / 2;
    for (int i = 0; i < kTimedOps; ++i) {
        start = Clock::now();
        if (!store.MarkPlayed(QString("PARTNER%1").arg(middle + i), QString::number(1700000000 + middle + i)))
            return false;
        mark.push_back(MsSince(start));
    }
    for (int i = 0; i < kTimedOps; ++i) {
        start = Clock::now();
        if (!store.Remove(QString("partner%1").arg(middle + i), QString::number(1700000000 + middle + i)))
            return false;
        remove.push_back(MsSince(start));
    }
    store.Flush();

    // One change at a time, to the disk.
    std::vector<double> write;
    for (int i = 0; i < kTimedOps / 2; ++i) {
        start = Clock::now();
        if (!store.Add(NewRecord(kTimedOps + i)) || !store.Flush())
            return false;
        write.push_back(MsSince(start));
    }

    std::printf("entries=%d file_mb=%.1f load_ms=%.1f stall_add_max_ms=%.2f stall_add_median_ms=%.2f "
                "stall_mark_max_ms=%.2f stall_remove_max_ms=%.2f write_median_ms=%.1f write_max_ms=%.1f\n",
                entries, xml.size() / 1048576.0, loadMs, Max(add), Median(add), Max(mark), Max(remove), Median(write),
                Max(write));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(QString::fromLocal8Bit(argv[i]).toInt(), 2 * kTimedOps));
    if (sizes.empty())
        sizes = {10000, 200000};
    bool ok = true;
    for (int n : sizes)
        ok = RunOnce(n) && ok;
    return ok ? 0 : 1;
}
