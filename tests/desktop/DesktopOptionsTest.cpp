// The options page "Desktop Calls" against a private sound server and against none.
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTabBar>

#include <gtest/gtest.h>

#include "options/DesktopSettingsPage.h"
#include "options/OptionsDialog.h"
#include "settings/Settings.h"
#include "settings/SettingsConstants.h"
#include "support/PulseServer.h"
#include "support/TestEnv.h"

namespace {

using testenv::PulseServer;

QStringList Names(const QComboBox* box)
{
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemData(i).toString();
    return names;
}

// Where a screenshot of the page goes (looked at by hand).
void Keep(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS", testenv::Root());
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
}

TEST(DesktopOptionsTest, DevicesFromTheServerAndChoicesStored)
{
    PulseServer server;
    if (!testenv::StartOrSkip(server))
        return;
    Settings profile;
    profile.desktopCalls = true;
    profile.desktopOutput = "unplugged_headset";
    Settings dialogProfile;
    OptionsDialog options(dialogProfile);
    options.Tabs()->setCurrentIndex(kOptionsPageCount - 1);
    auto* page = dynamic_cast<DesktopSettingsPage*>(options.Page(kOptionsPageCount - 1));
    ASSERT_NE(page, nullptr);
    // The dialog's page edits its own record; this test's own page edits profile.
    DesktopSettingsPage own(profile);
    ASSERT_TRUE(testenv::WaitUntil([&] { return page->Answered() && own.Answered(); }, 10000));
    EXPECT_TRUE(own.Group()->isEnabled());
    EXPECT_EQ(own.Note()->text(), kTextDesktopAbout);
    // Microphones only (no monitors), "Default" first; a chosen device that is gone stays listed.
    EXPECT_EQ(Names(own.Inputs()), (QStringList{"", PulseServer::kMic}));
    EXPECT_EQ(Names(own.Outputs()),
              (QStringList{"", PulseServer::kSpeakers, PulseServer::kMicSink, "unplugged_headset"}));
    EXPECT_EQ(own.Outputs()->currentData().toString(), "unplugged_headset");
    EXPECT_EQ(own.Inputs()->currentIndex(), 0);

    own.Inputs()->setCurrentIndex(1);
    emit own.Inputs()->activated(1);
    EXPECT_EQ(profile.desktopInput, PulseServer::kMic);
    own.AutoStart()->setChecked(true);
    EXPECT_TRUE(profile.desktopAutoStart);
    own.Enable()->setChecked(false);
    EXPECT_FALSE(profile.desktopCalls);
    EXPECT_FALSE(own.Inputs()->isEnabled());

    options.show();
    testenv::Pump(100);
    Keep(options, "options-desktop-calls");
}

TEST(DesktopOptionsTest, NoServerDisablesTheGroupAndSaysSo)
{
    PulseServer server; // not started: its socket leads nowhere
    Settings profile;
    profile.desktopCalls = true;
    DesktopSettingsPage page(profile, nullptr, 500);
    ASSERT_TRUE(testenv::WaitUntil([&] { return page.Answered(); }, 10000));
    EXPECT_FALSE(page.Group()->isEnabled());
    EXPECT_EQ(page.Note()->text(), kTextDesktopNoServer);
    page.resize(400, 270);
    page.show();
    testenv::Pump(100);
    Keep(page, "options-desktop-calls-no-server");
}

QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << QString(list->item(i)->checkState() == Qt::Checked ? "+" : "-") + list->item(i)->text();
    return rows;
}

// The programs seen using the microphone, each with its tick; the ticks, the minimum and the
// choice of recording everything the speakers play are edited in the record like every other
// choice, so Cancel puts them back.
TEST(DesktopOptionsTest, ProgramTicksAndMinimumEditedAndCancelled)
{
    PulseServer server;
    ASSERT_TRUE(server.Start());
    Settings profile;
    profile.desktopCalls = true;
    profile.desktopMinimumSeconds = 5;
    profile.desktopPrograms = "+Meet Room\n-Chat App\n+Browser";
    profile.SetChanged();
    profile.Save(); // the dialog reads the record as stored
    const QString stored = profile.desktopPrograms;
    OptionsDialog options(profile);
    options.Tabs()->setCurrentIndex(kOptionsPageCount - 1);
    auto* page = dynamic_cast<DesktopSettingsPage*>(options.Page(kOptionsPageCount - 1));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testenv::WaitUntil([&] { return page->Answered(); }, 10000));
    EXPECT_EQ(Rows(page->Programs()), (QStringList{"+Meet Room", "-Chat App", "+Browser"}));
    EXPECT_TRUE(page->Programs()->isEnabled());
    EXPECT_EQ(page->Minimum()->value(), 5);

    page->Programs()->item(0)->setCheckState(Qt::Unchecked);
    page->Programs()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(profile.desktopPrograms, "-Meet Room\n+Chat App\n+Browser");
    page->Minimum()->setValue(30);
    EXPECT_EQ(profile.desktopMinimumSeconds, 30);
    EXPECT_EQ(page->WholeOutput()->text(), "Record everything the speakers play");
    EXPECT_FALSE(page->WholeOutput()->isChecked());
    page->WholeOutput()->setChecked(true);
    EXPECT_TRUE(profile.desktopWholeOutput);
    // Desktop calls off: nothing on the page to choose.
    page->Enable()->setChecked(false);
    EXPECT_FALSE(page->Programs()->isEnabled());
    EXPECT_FALSE(page->Minimum()->isEnabled());
    EXPECT_FALSE(page->WholeOutput()->isEnabled());

    options.reject();
    EXPECT_EQ(profile.desktopPrograms, stored);
    EXPECT_EQ(profile.desktopMinimumSeconds, 5);
    EXPECT_FALSE(profile.desktopWholeOutput);
    EXPECT_TRUE(profile.desktopCalls);
}

// The page with programs listed, in the application's font and in an 11 pt one (looked at by hand;
// run with QT_SCALE_FACTOR=2 for the doubled look).
TEST(DesktopOptionsTest, ScreenshotsWithPrograms)
{
    PulseServer server;
    ASSERT_TRUE(server.Start());
    const QFont original = QApplication::font();
    for (const int points : {0, 11}) {
        if (points) {
            QFont font = original;
            font.setPointSize(points);
            QApplication::setFont(font);
        }
        Settings profile;
        profile.desktopCalls = true;
        profile.desktopAutoStart = true;
        profile.desktopPrograms = "+Meet Room\n-Chat App\n+Firefox\n+A voice program with a rather long name";
        profile.SetChanged();
        profile.Save();
        OptionsDialog options(profile);
        options.Tabs()->setCurrentIndex(kOptionsPageCount - 1);
        auto* page = dynamic_cast<DesktopSettingsPage*>(options.Page(kOptionsPageCount - 1));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(testenv::WaitUntil([&] { return page->Answered(); }, 10000));
        options.show();
        testenv::Pump(100);
        // Every program's row can be seen without scrolling.
        const QListWidget* list = page->Programs();
        EXPECT_LE(list->visualItemRect(list->item(list->count() - 1)).bottom(), list->viewport()->height());
        Keep(options, QStringLiteral("options-desktop-programs-%1x-%2pt")
                          .arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1"))
                          .arg(points ? points : original.pointSize()));
        options.reject();
    }
    QApplication::setFont(original);
}

} // namespace
