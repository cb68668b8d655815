#pragma once
// A history window over a real history file in the test's home, with a fixed clock and its own
// contact list, plus helpers to find rows and read painted pixels.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "historywindow/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "platform/OpenUrl.h"
#include "settings/Settings.h"
#include "skype/ContactList.h"
#include "support/TestEnv.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

namespace histtest {

inline qint64 Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

inline HistoryRecord Rec(const QString& name, qint64 time, bool isNew = true, int type = RecordIncoming,
                         int duration = 65, const QString& file = QString())
{
    HistoryRecord r;
    r.name = name;
    r.time = QString::number(time);
    r.isNew = isNew;
    r.type = type;
    r.duration = duration;
    r.file = file.isEmpty() ? testenv::Root() + "/Documents/Morvex/" + name + "_" + r.time + ".mp3" : file;
    return r;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::MessageBoxRecorder::Instance().Clear();
        testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::Ok);
        opened.clear();
        SetOpenUrlHandler([this](const QString& url) {
            opened << url;
            return true;
        });
        Folders::Ensure(Folders::AppData());
        FreshStore();
        settings = std::make_unique<Settings>();
        now = Local(2024, 9, 12, 15, 0, 0);
        contacts.Add("alice");
        contacts.SetFullName("alice", "Alice Archer");
        contacts.Add("bob");
        contacts.SetFullName("bob", "Bob Brown");
    }
    void TearDown() override
    {
        window.reset();
        settings.reset();
        ownedStore.reset();
        store = nullptr;
        SetOpenUrlHandler(nullptr);
        testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::Ok);
    }

    // A fresh store on a history file of its own.
    void FreshStore()
    {
        ownedStore.reset();
        QFile::remove(HistoryStore::DefaultPath());
        ownedStore = std::make_unique<HistoryStore>();
        store = ownedStore.get();
        store->Open(HistoryStore::DefaultPath());
    }
    HistoryWindowOptions Options()
    {
        HistoryWindowOptions o;
        o.clock = [this] { return now; };
        o.displayNames = [this](const QString& n) { return contacts.DisplayNames(n); };
        o.playbackTimerMs = 40;
        o.placeCall = [this](const QString& n) { calls << "call " + n; };
        o.openChat = [this](const QString& n) { calls << "chat " + n; };
        return o;
    }
    HistoryWindow* Open(const HistoryWindowOptions& o)
    {
        window = std::make_unique<HistoryWindow>(*store, *settings, nullptr, o);
        return window.get();
    }
    HistoryWindow* Open() { return Open(Options()); }

    // Adds to the store and the window, as a finished recording does.
    QPersistentModelIndex Add(const HistoryRecord& r)
    {
        store->Add(r);
        QPersistentModelIndex item = window->AddRecord(r);
        window->Recount();
        return item;
    }
    // Shows the window at a fixed size and lets it lay out and paint.
    void ShowAt(QSize size = QSize(438, 300))
    {
        window->resize(size);
        window->show();
        testenv::Pump(30);
    }

    QStringList DayLabels() const
    {
        QStringList labels;
        QPersistentModelIndex root = window->Root();
        for (int i = 0; i < ChildCount(root); ++i)
            labels << HistoryTree::DayLabel(HistoryTree::ParseTime(window->Model()->DayKey(Child(root, i))), now);
        return labels;
    }
    QStringList NamesUnder(QPersistentModelIndex day) const
    {
        QStringList names;
        for (int i = 0; i < ChildCount(day); ++i)
            names << HistoryTree::RecordOf(Child(day, i))->Record().name;
        return names;
    }
    // The row of the first recording of that partner, held as the window's own requests hold
    // rows: it follows the row and is invalid once the row is gone.
    QPersistentModelIndex RowOf(const QString& name) const
    {
        const HistoryModel* model = window->Model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex row = model->index(i, 0);
            if (const HistoryIndex::Item* r = HistoryTree::RecordOf(row); r && r->Record().name == name)
                return row;
        }
        return QPersistentModelIndex();
    }
    // The rows listed under a root or day row.
    int ChildCount(const QModelIndex& row) const { return static_cast<int>(window->Model()->Children(row).size()); }
    QPersistentModelIndex Child(const QModelIndex& row, int i) const
    {
        const auto children = window->Model()->Children(row);
        return i >= 0 && i < static_cast<int>(children.size()) ? children[static_cast<size_t>(i)] : QModelIndex();
    }
    QImage Grab() const { return window->Tree()->viewport()->grab().toImage(); }

    void SendMouse(QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton)
    {
        QWidget* vp = window->Tree()->viewport();
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent e(type, QPointF(pos), QPointF(vp->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    void Click(QPoint pos)
    {
        SendMouse(QEvent::MouseMove, pos);
        SendMouse(QEvent::MouseButtonPress, pos, Qt::LeftButton);
        SendMouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton);
    }

    std::unique_ptr<HistoryStore> ownedStore;
    HistoryStore* store = nullptr;
    std::unique_ptr<Settings> settings; // the window's settings record
    ContactList contacts;
    qint64 now = 0;
    std::unique_ptr<HistoryWindow> window;
    QStringList opened;
    QStringList calls;
};

// Counts pixels of exactly this colour inside r.
inline int CountColour(const QImage& img, const QRect& r, const QColor& c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixelColor(x, y).rgb() == c.rgb())
                ++n;
    return n;
}

inline QFont TreeFont(int weight) { return HistoryTree::TreeFont(weight); }

// Whether img shows text, drawn in font and pen on background, anywhere inside area: the text is
// drawn here the same way at a few sub-pixel offsets, cut to its ink, and looked for pixel by
// pixel. A pixel may be off by a third of the contrast between pen and background (the edges of
// glyphs placed at other fractions of a pixel); one character for another is off by all of it.
inline bool ShowsText(const QImage& img, const QRect& area, const QString& text, const QFont& font, const QColor& pen,
                      const QColor& background)
{
    const QImage shot = img.convertToFormat(QImage::Format_RGB32);
    const int contrast = std::max({std::abs(pen.red() - background.red()), std::abs(pen.green() - background.green()),
                                   std::abs(pen.blue() - background.blue())});
    const int tolerance = contrast / 3;
    auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    const QFontMetrics fm(font);
    const QSize size(fm.horizontalAdvance(text) + 8, fm.height() + 8);
    const QRect inside = area & shot.rect();
    for (int oy = 0; oy < 4; ++oy)
        for (int ox = 0; ox < 4; ++ox) {
            QImage ref(size, QImage::Format_RGB32);
            ref.fill(background);
            {
                QPainter p(&ref);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::TextAntialiasing);
                p.setFont(font);
                p.setPen(pen);
                p.drawText(QRectF(4 + ox / 4.0, 4 + oy / 4.0, size.width(), size.height()),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
            }
            QRect ink;
            for (int y = 0; y < ref.height(); ++y)
                for (int x = 0; x < ref.width(); ++x)
                    if (ref.pixel(x, y) != background.rgb())
                        ink |= QRect(x, y, 1, 1);
            if (ink.isEmpty())
                return false;
            const QImage glyphs = ref.copy(ink);
            for (int y = inside.top(); y + glyphs.height() - 1 <= inside.bottom(); ++y)
                for (int x = inside.left(); x + glyphs.width() - 1 <= inside.right(); ++x) {
                    bool same = true;
                    for (int gy = 0; same && gy < glyphs.height(); ++gy)
                        for (int gx = 0; same && gx < glyphs.width(); ++gx)
                            same = near(shot.pixel(x + gx, y + gy), glyphs.pixel(gx, gy));
                    if (same)
                        return true;
                }
        }
    return false;
}

} // namespace histtest
