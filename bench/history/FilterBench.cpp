// The history window's search over a generated history, offscreen: loads the history into a
// real history window, shows it scrolled to the end, then types queries one keystroke at a time.
// Each keystroke is timed from the text change until the window has filtered and repainted.
// Prints: build_ms=... scroll_end_ms=... then one line per keystroke, their median and worst.
//
//   bench_history_filter [entries] [folder]   entries: 10 000 unless given; with a folder: also
//                                             saves the window scrolled to the end and with a
//                                             search active as PNG files there, to look at

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

#include "historywindow/HistoryWindow.h"
#include "history/HistoryIndex.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "settings/Settings.h"
#include "skype/ContactList.h"

namespace {

constexpr int kDefaultEntries = 10000;

QByteArray GeneratedHistory(int entries)
{
    static const char* const names[] = {"alice", "bob", "carol", "zoe.angstrom", "undisclosed_pstn", "+4930123"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<morvex><list>";
    const qint64 first = QDateTime::currentSecsSinceEpoch() - qint64(entries) * 9 * 3600;
    for (int i = 0; i < entries; ++i) {
        const qint64 t = first + qint64(i) * 9 * 3600;
        const QByteArray tag = "rec" + QByteArray::number(i);
        xml += "<" + tag + "><name>" + names[i % 6] + QByteArray::number(i % 50) + "</name><time>" +
               QByteArray::number(t) + "</time><file>/home/ann/Documents/Morvex/x" + QByteArray::number(i) +
               ".mp3</file><type>1</type><duration>61</duration><new>true</new><note>" +
               (i % 7 ? QByteArray() : QByteArray("Résumé of the budget call")) + "</note></" + tag + ">";
    }
    return xml + "</list></morvex>\n";
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }
double HeapMb() { return static_cast<double>(mallinfo2().uordblks) / 1048576.0; }

double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/kestrel-filter-XXXXXX");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int entries = kDefaultEntries;
    QString shots;
    for (int i = 1; i < argc; ++i) {
        bool number = false;
        const int n = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (number && n >= 0)
            entries = n;
        else
            shots = QString::fromLocal8Bit(argv[i]);
    }
    Folders::Ensure(Folders::AppData());
    {
        QFile file(HistoryStore::DefaultPath());
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(GeneratedHistory(entries));
    }
    const double heapBefore = HeapMb();
    auto store = std::make_unique<HistoryStore>();
    auto profile = std::make_unique<Settings>();
    store->Open(HistoryStore::DefaultPath());
    const double heapStore = HeapMb();
    HistoryWindowOptions options;
    ContactList contacts; // no contact known: names as the window shows them before attach
    options.displayNames = [&contacts](const QString& names) { return contacts.DisplayNames(names); };
    options.placeCall = [](const QString&) {};
    options.openChat = [](const QString&) {};
    QElapsedTimer t;
    t.start();
    auto window = std::make_unique<HistoryWindow>(*store, *profile, nullptr, options);
    window->LoadRecords(*store);
    window->Recount();
    const double buildMs = Ms(t);
    const double heapWindow = HeapMb();
    t.restart();
    window->show();
    QApplication::processEvents();
    QScrollBar* bar = window->Tree()->verticalScrollBar();
    bar->setValue(bar->maximum());
    window->Tree()->viewport()->repaint();
    const double scrollMs = Ms(t);
    if (!shots.isEmpty())
        window->grab().save(shots + "/history-scrolled-to-end.png");
    std::printf("entries=%d build_ms=%.1f show_scroll_end_ms=%.1f shown=%d\n", entries, buildMs, scrollMs,
                window->Counters().shown);
    // The store holds its document as a tree only from Open until the window has read it.
    std::printf("heap_store_open_mb=%.1f heap_loaded_mb=%.1f heap_after_show_mb=%.1f\n", heapStore - heapBefore,
                heapWindow - heapBefore, HeapMb() - heapWindow);

    const QStringList typed = {"a",       "al",       "ali",       "alic",       "alice", "alice1", "alice", "alic",
                               "ali",     "al",       "a",         "",           "r",     "re",     "res",   "resu",
                               "resum",   "",         "2",         "20",         "202",   "2025",   "2025-", "2025-1",
                               "2025-11", "2025-11-", "2025-11-0", "2025-11-03", ""};
    // The index alone, without the tree: what the search itself costs.
    const double heapBeforeIndex = HeapMb();
    HistoryIndex index;
    index.Reset(QDateTime::currentSecsSinceEpoch());
    index.Load(store->Records());
    // What the index alone holds: the window's heap less this is its tree's.
    std::printf("heap_index_alone_mb=%.1f\n", HeapMb() - heapBeforeIndex);
    double worstIndex = 0;
    for (const QString& text : typed) {
        t.restart();
        index.SetQuery(text);
        worstIndex = qMax(worstIndex, Ms(t));
    }
    std::printf("index_only_worst_ms=%.2f\n", worstIndex);

    double worst = 0;
    QList<double> times;
    for (const QString& text : typed) {
        t.restart();
        window->SetSearchText(text);
        const double filterMs = Ms(t);
        window->Tree()->viewport()->repaint();
        QApplication::processEvents();
        const double ms = Ms(t);
        worst = qMax(worst, ms);
        times.append(ms);
        std::printf("query=\"%s\" shown=%d ms=%.2f (filter %.2f, layout and paint %.2f)\n", qPrintable(text),
                    window->Counters().shown, ms, filterMs, ms - filterMs);
    }
    std::printf("filter_median_ms=%.2f filter_worst_ms=%.2f\n", Median(times), worst);
    if (!shots.isEmpty()) {
        window->SetSearchText(QStringLiteral("alice1"));
        window->Tree()->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        window->grab().save(shots + "/history-searching.png");
    }
    window.reset();
    profile.reset();
    store.reset();
    return 0;
}
