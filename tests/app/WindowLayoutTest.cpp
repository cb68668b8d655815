// Every window's texts fit at the desktop font sizes 9, 11 and 13 pt (and, run a second time, at
// scale factor 2): each label, check box, radio button, push button, group title, tab bar and
// text field gets at least the room it asks for and lies whole inside its window. The windows are
// the real ones (offscreen); screenshots of each, and of each under a dark palette, are saved.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTabBar>

#include "app/MainWindow.h"
#include "history/HistoryStore.h"
#include "historywindow/HistoryWindow.h"
#include "options/OptionsDialog.h"
#include "options/OptionsPage.h"
#include "platform/Folders.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "support/TestEnv.h"
#include "ui/LinkLabel.h"

#include <gtest/gtest.h>

namespace {

qreal Scale() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }

void SaveScreenshot(QWidget* w, const QString& name)
{
    QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = testenv::Root() + "/screenshots";
    QDir().mkpath(dir);
    const QString scale = Scale() == 1.0 ? QString() : QStringLiteral("_x%1").arg(Scale());
    ASSERT_TRUE(w->grab().save(dir + "/" + name + scale + ".png"));
}

QString Describe(QWidget* w, const QString& text, const QSize& need)
{
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(need.width())
        .arg(need.height())
        .arg(w->width())
        .arg(w->height());
}

// Every text control of top that is cut: given less than it needs, or not whole inside its
// parents.
QStringList CutTexts(QWidget* top)
{
    QStringList cut;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top))
            continue;
        QString text;
        QSize need;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            // A wrapped text needs its longest word across and all its lines down.
            need = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                     : label->sizeHint();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text(); // check boxes, radio buttons, push buttons
            need = button->sizeHint();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            need = QSize(group->minimumSizeHint().width(), 0);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            text = QStringLiteral("tabs");
            need = tabs->sizeHint();
        } else if (auto* link = qobject_cast<LinkLabel*>(w)) {
            text = link->Text();
            need = link->sizeHint();
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            // Its field is drawn inside its frame: the whole box must get what it asks for.
            text = spin->text();
            need = spin->minimumSizeHint();
        } else if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) {
            continue;
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A path or search text may be longer than its field; its line must show whole.
            text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            need = QSize(0, edit->minimumSizeHint().height());
        } else {
            continue;
        }
        if (text.isEmpty())
            continue;
        if (need.width() > w->width() || need.height() > w->height())
            cut << Describe(w, text, need);
        for (QWidget* part = w; part != top; part = part->parentWidget()) {
            if (!part->parentWidget()->rect().contains(part->geometry())) {
                cut << Describe(w, text, need) + QStringLiteral(", outside its parent");
                break;
            }
        }
    }
    return cut;
}

class WindowLayoutTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_font = QApplication::font();
        m_palette = QApplication::palette();
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        QFile::remove(HistoryStore::DefaultPath());
        QFont font = m_font;
        font.setPointSize(GetParam());
        QApplication::setFont(font);
    }
    void TearDown() override
    {
        history.reset();
        options.reset();
        window.reset();
        services.reset();
        store.reset();
        historyProfile.reset();
        optionsProfile.reset();
        QApplication::setFont(m_font);
        QApplication::setPalette(m_palette);
    }
    QString Name(const QString& what) const { return what + QStringLiteral("_%1pt").arg(GetParam()); }

    MainWindow* OpenMain()
    {
        MainWindowOptions o;
        o.capture.ownPort = 0;
        o.capture.remotePort = 0;
        o.startUpdateCheck = false;
        o.trayIcon = false;
        services = std::make_unique<KestrelServices>();
        window = std::make_unique<MainWindow>(*services, o);
        window->Initialise();
        window->show();
        testenv::Pump(30);
        return window.get();
    }
    OptionsDialog* OpenOptions()
    {
        optionsProfile = std::make_unique<Settings>();
        options = std::make_unique<OptionsDialog>(*optionsProfile);
        options->show();
        testenv::Pump(30);
        return options.get();
    }
    HistoryWindow* OpenHistory()
    {
        Folders::Ensure(Folders::AppData());
        store = std::make_unique<HistoryStore>();
        store->Open(HistoryStore::DefaultPath());
        historyProfile = std::make_unique<Settings>();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        HistoryWindowOptions o;
        o.clock = [now] { return now; };
        history = std::make_unique<HistoryWindow>(*store, *historyProfile, nullptr, o);
        for (int i = 0; i < 14; ++i) {
            HistoryRecord r;
            r.name = QStringLiteral("caller.%1").arg(i);
            r.time = QString::number(now - 3600 * i);
            r.isNew = i % 3 == 0;
            r.type = i % 2 ? RecordIncoming : RecordOutgoing;
            r.duration = 60 + i;
            r.file = testenv::Root() + "/" + r.name + ".mp3";
            store->Add(r);
        }
        history->LoadRecords(*store);
        history->Recount();
        history->show();
        testenv::Pump(30);
        return history.get();
    }

    QFont m_font;
    QPalette m_palette;
    std::unique_ptr<KestrelServices> services; // outlives the main window
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Settings> optionsProfile; // outlives the options dialog
    std::unique_ptr<OptionsDialog> options;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<Settings> historyProfile; // outlives the history window
    std::unique_ptr<HistoryWindow> history;
};

TEST_P(WindowLayoutTest, MainWindowKeepsItsSkinAndItsStatusLineFits)
{
    OpenMain();
    EXPECT_EQ(window->size(), QSize(438, 98));
    EXPECT_TRUE(CutTexts(window.get()).isEmpty()) << CutTexts(window.get()).join("\n").toStdString();
    // The status line stays inside the skin's bottom strip, below the buttons.
    const QRect status = window->Control(IDC_STATUS_LABEL)->geometry();
    EXPECT_GT(status.top(), window->Control(IDC_START_STOP)->geometry().bottom());
    EXPECT_LE(status.bottom(), window->height() - 1);
    SaveScreenshot(window.get(), Name(QStringLiteral("main")));
}

TEST_P(WindowLayoutTest, EveryOptionsPageFits)
{
    OpenOptions();
    for (int page = 0; page < kOptionsPageCount; ++page) {
        SCOPED_TRACE(options->Tabs()->tabText(page).toStdString());
        options->Tabs()->setCurrentIndex(page);
        testenv::Pump(20);
        EXPECT_TRUE(CutTexts(options.get()).isEmpty()) << CutTexts(options.get()).join("\n").toStdString();
        // The dialog fits a small desktop: 1280 x 720 logical pixels (a 2560 x 1440 screen at 2x).
        EXPECT_LE(options->width(), 1280);
        EXPECT_LE(options->height(), 720);
        SaveScreenshot(options.get(), Name(QStringLiteral("options_page%1").arg(page + 1)));
    }
}

TEST_P(WindowLayoutTest, HistoryWindowFits)
{
    OpenHistory();
    EXPECT_TRUE(CutTexts(history.get()).isEmpty()) << CutTexts(history.get()).join("\n").toStdString();
    // The search field sits inside the title strip, above the list.
    QWidget* search = history->SearchField();
    EXPECT_LE(search->geometry().bottom(), history->Tree()->geometry().top());
    SaveScreenshot(history.get(), Name(QStringLiteral("history")));
}

INSTANTIATE_TEST_SUITE_P(FontSizes, WindowLayoutTest, ::testing::Values(9, 11, 13),
                         [](const ::testing::TestParamInfo<int>& size) { return std::to_string(size.param) + "pt"; });

// A dark desktop: the history list, its search field and the player bar take the desktop's
// colours, and their texts stay readable; the skinned main window keeps its skin.
class DarkPaletteTest : public WindowLayoutTest { };

QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(53, 53, 56));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Mid, QColor(90, 90, 95));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    return dark;
}

int Lightness(QRgb c) { return QColor(c).lightness(); }

// The largest lightness difference from background among the pixels of area: how readable
// whatever is drawn there is.
int Contrast(const QImage& image, const QRect& area, QRgb background)
{
    int most = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            most = std::max(most, std::abs(Lightness(image.pixel(x, y)) - Lightness(background)));
    return most;
}

TEST_P(DarkPaletteTest, HistoryListSearchAndPlayerBarFollowTheDesktop)
{
    QApplication::setPalette(DarkPalette());
    OpenHistory();
    const QPalette dark = DarkPalette();
    const qreal dpr = Scale();
    auto scaled = [dpr](const QRect& r) {
        return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
    };

    // The list: its background is the desktop's; the rows' texts stand out of it.
    HistoryTree* tree = history->Tree();
    const QImage list = tree->viewport()->grab().toImage();
    const QPoint empty = (QPointF(tree->viewport()->width() / 2, tree->viewport()->height() - 2) * dpr).toPoint();
    const std::vector<QModelIndex> days = tree->Model()->Children(history->Root());
    ASSERT_FALSE(days.empty());
    const QModelIndex day = days.front();
    const std::vector<QModelIndex> records = tree->Model()->Children(day);
    ASSERT_FALSE(records.empty());
    const QModelIndex record = records.front();
    // Fourteen rows fill the list: its last pixel row is either background or a separator.
    const QRect rowRect = tree->RowRect(record);
    const QRgb rowBackground = list.pixel((QPointF(rowRect.right() - 2, rowRect.top() + 2) * dpr).toPoint());
    EXPECT_LT(Lightness(rowBackground), 80);
    EXPECT_LT(Lightness(list.pixel(empty)), 80);
    EXPECT_GT(Contrast(list, scaled(tree->TextRect(record)), rowBackground), 120) << "a recording's row";
    EXPECT_GT(Contrast(list, scaled(tree->TextRect(day)), rowBackground), 120) << "a day's row";

    // The search field: a dark field with a light placeholder.
    QLineEdit* search = history->SearchField();
    const QImage field = search->grab().toImage();
    const QRgb fieldBackground = field.pixel(field.width() - 4 * int(dpr), field.height() / 2);
    EXPECT_LT(Lightness(fieldBackground), 80);
    EXPECT_GT(Contrast(field, field.rect().adjusted(0, 2, -field.width() / 3, -2), fieldBackground), 80);
    // The player bar.
    const QImage whole = history->grab().toImage();
    const QRgb bar = whole.pixel((QPointF(history->width() / 2, history->height() - 2) * dpr).toPoint());
    EXPECT_EQ(bar & 0xFFFFFF, dark.color(QPalette::Button).rgb() & 0xFFFFFF);
    SaveScreenshot(history.get(), Name(QStringLiteral("dark_history")));

    // The other windows, for the eye.
    OpenMain();
    SaveScreenshot(window.get(), Name(QStringLiteral("dark_main")));
    OpenOptions();
    for (int page = 0; page < kOptionsPageCount; ++page) {
        options->Tabs()->setCurrentIndex(page);
        testenv::Pump(20);
        EXPECT_TRUE(CutTexts(options.get()).isEmpty()) << CutTexts(options.get()).join("\n").toStdString();
        SaveScreenshot(options.get(), Name(QStringLiteral("dark_options_page%1").arg(page + 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(DesktopFont, DarkPaletteTest, ::testing::Values(11),
                         [](const ::testing::TestParamInfo<int>& size) { return std::to_string(size.param) + "pt"; });

} // namespace
