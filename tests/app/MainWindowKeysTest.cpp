// The main window from the keyboard (offscreen): Tab walks its buttons in a fixed order, skipping
// the disabled and hidden ones; Space and Enter press the focused button.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTest>

#include "app/MainWindow.h"
#include "history/HistoryStore.h"
#include "historywindow/HistoryWindow.h"
#include "platform/Folders.h"
#include "recorder/KestrelServices.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class MainWindowKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        QFile::remove(HistoryStore::DefaultPath());
        MainWindowOptions o;
        o.capture.ownPort = 0;
        o.capture.remotePort = 0;
        o.startUpdateCheck = false;
        o.trayIcon = false;
        services = std::make_unique<KestrelServices>();
        window = std::make_unique<MainWindow>(*services, o);
        window->Initialise();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        services.reset();
    }
    // The key goes where the keyboard's focus is, as a typed one does.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : window.get(), key, modifiers);
    }
    int FocusedId()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->parentWidget() == window.get() ? focus->objectName().toInt() : 0;
    }

    std::unique_ptr<KestrelServices> services; // outlives the window
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowKeysTest, TabWalksTheButtonsAndSkipsWhatCannotBePressed)
{
    // Before a call Start and Pause are disabled: after Hide the walk comes round to History.
    ASSERT_FALSE(window->Control(IDC_START_STOP)->isEnabled());
    const int forward[] = {IDC_OPTIONS, IDC_HELP, IDC_STICK, IDC_TOPMOST, IDC_HIDE, IDC_HISTORY};
    window->Control(IDC_HISTORY)->setFocus(Qt::TabFocusReason);
    for (int id : forward) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(FocusedId(), id);
    }
    const int backward[] = {IDC_HIDE, IDC_TOPMOST, IDC_STICK, IDC_HELP, IDC_OPTIONS, IDC_HISTORY};
    for (int id : backward) {
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(FocusedId(), id);
    }

    // With Start enabled (a call to record) it comes first; the marks beside the meters are
    // pictures and never take the focus.
    window->Control(IDC_START_STOP)->setEnabled(true);
    window->Control(IDC_HISTORY)->setFocus(Qt::TabFocusReason);
    for (int id : {IDC_OPTIONS, IDC_HELP, IDC_STICK, IDC_TOPMOST, IDC_HIDE, IDC_START_STOP, IDC_HISTORY}) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(FocusedId(), id);
    }
    EXPECT_EQ(window->Control(IDC_MARK_OWN)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(window->Control(IDC_MARK_REMOTE)->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowKeysTest, SpaceAndEnterPressTheFocusedButton)
{
    QWidget* history = window->historyWindow();
    ASSERT_FALSE(history->isVisible());
    window->Control(IDC_HISTORY)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(FocusedId(), IDC_HISTORY);
    // Each key toggles the history window once.
    const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    bool shown = false;
    for (Qt::Key key : keys) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        window->Control(IDC_HISTORY)->setFocus(Qt::TabFocusReason);
        Key(key);
        shown = !shown;
        EXPECT_TRUE(testenv::WaitUntil([&] { return history->isVisible() == shown; }, 2000));
    }
    // Other keys do not press it.
    window->Control(IDC_HISTORY)->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Down})
        Key(key);
    testenv::Pump(20);
    EXPECT_FALSE(history->isVisible());
}

} // namespace
