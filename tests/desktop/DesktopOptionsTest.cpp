// The options page "Desktop Calls" against a private sound server and against none.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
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

} // namespace
