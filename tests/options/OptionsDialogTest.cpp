// The options dialog on the real settings record and registry file (offscreen): what each
// page shows, what each click writes, Apply and Cancel, and screenshots of the four pages.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include "platform/Folders.h"
#include "platform/OpenUrl.h"
#include "settings/AutoStart.h"
#include "options/ChatReplySettingsPage.h"
#include "options/OptionsDialog.h"
#include "options/RecordingSettingsPage.h"
#include "settings/Settings.h"
#include "options/OptionsPage.h"
#include "support/TestEnv.h"
#include "ui/ElidedLineEdit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        QFile::remove(AutoStartEntryPath());
        FreshProfile();
        testenv::MessageBoxRecorder::Instance().Clear();
    }
    void TearDown() override
    {
        dialog.reset();
        settings.reset();
        RecordingSettingsPage::SetFolderBrowser(nullptr);
        SetOpenUrlHandler(nullptr);
    }
    OptionsDialog* Open()
    {
        dialog = std::make_unique<OptionsDialog>(*settings);
        dialog->show();
        return dialog.get();
    }
    template <class T = QAbstractButton>
    T* Control(int page, int id)
    {
        auto* w = qobject_cast<T*>(dialog->Page(page)->Control(id));
        EXPECT_NE(w, nullptr) << "page " << page << " control " << id;
        return w;
    }
    void Click(int page, int id)
    {
        dialog->Tabs()->setCurrentIndex(page);
        QAbstractButton* b = Control(page, id);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    static std::unique_ptr<Settings> Stored()
    {
        auto stored = std::make_unique<Settings>();
        stored->Load();
        return stored;
    }
    Settings* Profile() { return settings.get(); }
    // The record the next dialog edits, not yet read from the file (the dialog reads it).
    void FreshProfile()
    {
        dialog.reset();
        settings = std::make_unique<Settings>();
    }

    std::unique_ptr<Settings> settings;
    std::unique_ptr<OptionsDialog> dialog;
};

TEST_F(OptionsDialogTest, TabsShowOnePageAtATime)
{
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Options");
    ASSERT_EQ(dialog->Tabs()->count(), kOptionsPageCount);
    const QStringList texts{"General", "Call Recording", "MP3 Quality", "Chat Reply", "Desktop Calls"};
    QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = testenv::Root() + "/screenshots";
    QDir().mkpath(dir);
    for (int i = 0; i < kOptionsPageCount; ++i) {
        EXPECT_EQ(dialog->Tabs()->tabText(i), texts[i]);
        dialog->Tabs()->setCurrentIndex(i);
        EXPECT_EQ(dialog->CurrentPage(), i);
        for (int j = 0; j < kOptionsPageCount; ++j)
            EXPECT_EQ(dialog->Page(j)->isVisible(), i == j);
        EXPECT_TRUE(dialog->grab().save(dir + QStringLiteral("/options_%1.png").arg(i)));
    }
    // The two radio groups of the Call Recording page have their rows the same distance apart,
    // and every group box is whole inside the page.
    dialog->Tabs()->setCurrentIndex(1);
    auto rowTop = [&](int id) { return Control(1, id)->mapTo(dialog->Page(1), QPoint(0, 0)).y(); };
    const int step = rowTop(1033) - rowTop(1032);
    EXPECT_GT(step, Control(1, 1032)->height() - 1);
    EXPECT_EQ(rowTop(1035) - rowTop(1034), step);
    EXPECT_EQ(rowTop(1055) - rowTop(1035), step);
    for (auto* frame : dialog->Page(1)->findChildren<QGroupBox*>()) {
        EXPECT_GE(frame->height(), frame->sizeHint().height()) << frame->title().toStdString();
        EXPECT_LE(frame->geometry().bottom(), dialog->Page(1)->height() - 1) << frame->title().toStdString();
    }
    // The hidden control of the General page stays hidden.
    EXPECT_FALSE(Control(0, 1022)->isVisible());
    // The start-at-logon switch says what it does here: an autostart entry of the desktop session.
    EXPECT_EQ(Control(0, 1021)->text(), "Start Kestrel when I log in");
}

// Ctrl+Tab and Ctrl+Shift+Tab (and Ctrl+Page Down / Up) change the page, round, from any control
// the focus is in.
TEST_F(OptionsDialogTest, CtrlTabChangesThePage)
{
    Open();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : dialog.get(), k, modifiers);
        return dialog->CurrentPage();
    };
    for (int expected : {1, 2, 3, 4, 0, 1})
        EXPECT_EQ(key(Qt::Key_Tab, Qt::ControlModifier), expected);
    for (int expected : {0, 4, 3})
        EXPECT_EQ(key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), expected);
    // From inside the chat reply text, which takes a plain Tab as text.
    ASSERT_EQ(dialog->CurrentPage(), 3);
    auto* text = dialog->Page(3)->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->setEnabled(true);
    text->setFocus();
    ASSERT_TRUE(text->hasFocus());
    EXPECT_EQ(key(Qt::Key_Tab, Qt::ControlModifier), 4);
    EXPECT_EQ(key(Qt::Key_PageUp, Qt::ControlModifier), 3);
    EXPECT_EQ(key(Qt::Key_PageDown, Qt::ControlModifier), 4);
    EXPECT_EQ(dialog->Tabs()->currentIndex(), 4);
}

TEST_F(OptionsDialogTest, EveryClickIsWrittenIntoTheSharedSettingsAtOnce)
{
    Open();
    Settings* p = Profile();
    // General: each check box mirrors its flag.
    struct Box {
        int id;
        bool Settings::*field;
    } boxes[] = {{1021, &Settings::startAtLogon},
                 {1029, &Settings::showOnCallStart},
                 {1030, &Settings::showOnCallEnd},
                 {1058, &Settings::showHistoryOnCallEnd},
                 {1062, &Settings::startHidden}};
    for (const Box& b : boxes) {
        const bool before = p->*b.field;
        EXPECT_EQ(Control(0, b.id)->isChecked(), before) << b.id;
        Click(0, b.id);
        EXPECT_EQ(p->*b.field, !before) << b.id;
        Click(0, b.id);
        EXPECT_EQ(p->*b.field, before) << b.id;
    }

    // Radio groups: the value written is the button's place in its group.
    using Read = int (*)(const Settings&);
    const Read side = [](const Settings& q) { return static_cast<int>(q.recordSide); };
    const Read mode = [](const Settings& q) { return static_cast<int>(q.channelMode); };
    const Read bitRate = [](const Settings& q) { return q.bitRateIndex; };
    const Read sampleRate = [](const Settings& q) { return q.sampleRateIndex; };
    struct Radio {
        int page, id;
        Read field;
        int value;
    } radios[] = {
        {1, 1035, side, 1},    {1, 1055, side, 2},       {1, 1034, side, 0},       {2, 1042, mode, 0},
        {2, 1044, mode, 2},    {2, 1043, mode, 1},       {2, 1045, bitRate, 0},    {2, 1050, bitRate, 5},
        {2, 1048, bitRate, 3}, {2, 1051, sampleRate, 0}, {2, 1054, sampleRate, 3}, {2, 1053, sampleRate, 2},
    };
    for (const Radio& r : radios) {
        Click(r.page, r.id);
        EXPECT_EQ(r.field(*p), r.value) << r.id;
        EXPECT_TRUE(Control(r.page, r.id)->isChecked());
    }
    Click(1, 1033);
    EXPECT_FALSE(p->recordAutomatically);
    Click(1, 1032);
    EXPECT_TRUE(p->recordAutomatically);
    Click(1, 1033);
    EXPECT_FALSE(p->recordAutomatically);

    // Nothing is stored until Apply.
    EXPECT_EQ(Stored()->bitRateIndex, 1);
    dialog->ApplyButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    const auto stored = Stored();
    EXPECT_EQ(stored->recordSide, RecordSide::Both);
    EXPECT_EQ(stored->channelMode, ChannelMode::Stereo);
    EXPECT_EQ(stored->bitRateIndex, 3);
    EXPECT_EQ(stored->sampleRateIndex, 2);
    EXPECT_FALSE(stored->recordAutomatically);
}

TEST_F(OptionsDialogTest, PagesShowTheValuesTheyOpenWith)
{
    {
        Settings stored;
        stored.Load();
        stored.recordAutomatically = false;
        stored.recordSide = RecordSide::Remote;
        stored.channelMode = ChannelMode::JointStereo;
        stored.bitRateIndex = 4;
        stored.sampleRateIndex = 0;
        stored.recordingFolder = "/srv/calls";
        stored.autoReply = false;
        stored.replyText = "back soon";
        stored.SetChanged();
        stored.Save();
    }
    Open();
    EXPECT_TRUE(Control(1, 1033)->isChecked());
    EXPECT_TRUE(Control(1, 1055)->isChecked());
    EXPECT_TRUE(Control(2, 1044)->isChecked());
    EXPECT_TRUE(Control(2, 1049)->isChecked());
    EXPECT_TRUE(Control(2, 1051)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(1, 1037)->text(), "/srv/calls");
    EXPECT_TRUE(Control<QLineEdit>(1, 1037)->isReadOnly());
    EXPECT_EQ(Control<QPlainTextEdit>(3, 1065)->toPlainText(), "back soon");
    EXPECT_FALSE(Control(3, 1058)->isChecked());
    for (int id : {1063, 1064, 1065})
        EXPECT_FALSE(dialog->Page(3)->Control(id)->isEnabled()) << id;
}

// A recording folder too long for its box is shown cut in the middle, so its start and its own
// name both stay in view; the box still holds the whole path, which is also its tooltip.
TEST_F(OptionsDialogTest, LongFolderIsCutInTheMiddleWithTheWholePathAsTooltip)
{
    const QString longFolder = "/home/someone/Recordings of every call/" + QString(60, 'x') + "/2026/evening calls";
    struct Case {
        QString folder;
        bool cut;
    } cases[] = {{"/srv/calls", false}, {longFolder, true}};
    for (const Case& c : cases) {
        {
            Settings stored;
            stored.Load();
            stored.recordingFolder = c.folder;
            stored.SetChanged();
            stored.Save();
        }
        FreshProfile();
        Open();
        dialog->Tabs()->setCurrentIndex(1);
        auto* box = qobject_cast<ElidedLineEdit*>(dialog->Page(1)->Control(1037));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.folder);
        EXPECT_EQ(box->toolTip(), c.folder);
        const QString shown = box->DisplayedText();
        if (!c.cut) {
            EXPECT_EQ(shown, c.folder);
            continue;
        }
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 4) << shown.toStdString();
        ASSERT_LT(cut, shown.size() - 5) << shown.toStdString();
        EXPECT_TRUE(c.folder.startsWith(shown.left(cut))) << shown.toStdString();
        EXPECT_TRUE(c.folder.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        // What is painted is that text: the same box showing it as plain text looks the same.
        QLineEdit plain;
        plain.setReadOnly(true);
        plain.setFont(box->font());
        plain.setText(shown);
        plain.setCursorPosition(0);
        plain.resize(box->size());
        EXPECT_EQ(box->grab().toImage().convertToFormat(QImage::Format_RGB32),
                  plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
        QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
        if (dir.isEmpty())
            dir = testenv::Root() + "/screenshots";
        QDir().mkpath(dir);
        EXPECT_TRUE(dialog->grab().save(dir + "/options_long_folder.png"));
    }
}

TEST_F(OptionsDialogTest, ChatReplyControlsFollowTheirSwitchAndTheTextIsLimited)
{
    Open();
    Settings* p = Profile();
    ASSERT_TRUE(p->autoReply);
    const bool online = p->replyWhenOnline, notOnline = p->replyWhenAway;
    Click(3, 1058);
    EXPECT_FALSE(p->autoReply);
    for (int id : {1063, 1064, 1065})
        EXPECT_FALSE(dialog->Page(3)->Control(id)->isEnabled()) << id;
    EXPECT_EQ(p->replyWhenOnline, online); // their values stay
    EXPECT_EQ(p->replyWhenAway, notOnline);
    Click(3, 1058);
    EXPECT_TRUE(p->autoReply);
    Click(3, 1063);
    EXPECT_EQ(p->replyWhenOnline, !online);
    Click(3, 1064);
    EXPECT_EQ(p->replyWhenAway, !notOnline);

    auto* edit = Control<QPlainTextEdit>(3, 1065);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "away");
    EXPECT_EQ(p->replyText, "away");
    // Typing at the limit adds nothing; a paste past it keeps only what fits, where it went.
    edit->setPlainText(QString(kReplyTextMaxChars - 2, u'a'));
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "bcde");
    EXPECT_EQ(p->replyText, QString(kReplyTextMaxChars - 2, u'a') + "bc");
    EXPECT_EQ(edit->toPlainText().size(), kReplyTextMaxChars);
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit, "X");
    EXPECT_EQ(p->replyText.size(), kReplyTextMaxChars);
    EXPECT_TRUE(p->replyText.startsWith(u'a'));
}

TEST_F(OptionsDialogTest, BrowseAndOpenTheRecordingFolder)
{
    Open();
    Settings* p = Profile();
    const QString chosen = testenv::Root() + "/elsewhere";
    QDir().mkpath(chosen);
    QString title;
    QString answer = chosen;
    RecordingSettingsPage::SetFolderBrowser([&](QWidget*, const QString& t, const QString&) {
        title = t;
        return answer;
    });
    Click(1, 1027);
    EXPECT_EQ(title, "Select recording folder");
    EXPECT_EQ(p->recordingFolder, chosen);
    EXPECT_EQ(Control<QLineEdit>(1, 1037)->text(), chosen);
    // Cancelled: the folder stays.
    answer.clear();
    Click(1, 1027);
    EXPECT_EQ(p->recordingFolder, chosen);

    QStringList opened;
    SetOpenUrlHandler([&](const QString& url) {
        opened << url;
        return true;
    });
    Click(1, 1036);
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(chosen).toString()});
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
    // A folder that is gone is reported, and the dialog stays as it is.
    QDir(chosen).removeRecursively();
    Click(1, 1036);
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls()[0].text.contains(chosen));
    EXPECT_EQ(p->recordingFolder, chosen);
    // A folder no file manager opens is told too.
    QDir().mkpath(chosen);
    SetOpenUrlHandler([](const QString&) { return false; });
    Click(1, 1036);
    ASSERT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 2u);
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls()[1].text,
              "No file manager could be started to open the folder \"" + chosen + "\".");
}

TEST_F(OptionsDialogTest, ApplyWritesTheAutostartEntryAndCancellingPutsEveryValueBack)
{
    Open();
    Click(0, 1021);
    dialog->ApplyButton()->click();
    EXPECT_TRUE(QFile::exists(AutoStartEntryPath()));
    EXPECT_TRUE(Stored()->startAtLogon);

    // Changes on several pages, seen at once while the dialog is open, then cancelled in each
    // way a user cancels: every value is back in memory, and nothing of it is stored.
    const struct {
        const char* how;
        std::function<void(OptionsDialog&)> cancel;
    } ways[] = {
        {"Cancel", [](OptionsDialog& d) { d.CancelButton()->click(); }},
        {"Escape", [](OptionsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](OptionsDialog& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        Profile()->channelMode = ChannelMode::Mono;
        Profile()->recordSide = RecordSide::Both;
        Profile()->SetChanged();
        Profile()->Save();
        // A value changed elsewhere in memory only: it too is what the dialog found.
        Profile()->mainWindowGeometry = "10,20,448,118";
        Open();
        Click(2, 1043); // stereo
        Click(1, 1035); // only my side
        Click(0, 1021); // autostart off
        Click(3, 1058); // chat reply off
        ASSERT_EQ(Profile()->recordSide, RecordSide::Own);
        ASSERT_EQ(Profile()->channelMode, ChannelMode::Stereo);
        way.cancel(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(Profile()->channelMode, ChannelMode::Mono);
        EXPECT_EQ(Profile()->recordSide, RecordSide::Both);
        EXPECT_TRUE(Profile()->startAtLogon);
        EXPECT_TRUE(Profile()->autoReply);
        EXPECT_EQ(Profile()->mainWindowGeometry, "10,20,448,118");
        EXPECT_TRUE(QFile::exists(AutoStartEntryPath()));
        // What a later save (the one at the program's end) writes is the old values.
        Profile()->SetChanged();
        Profile()->Save();
        const auto stored = Stored();
        EXPECT_EQ(stored->channelMode, ChannelMode::Mono);
        EXPECT_EQ(stored->recordSide, RecordSide::Both);
        EXPECT_TRUE(stored->startAtLogon);
        EXPECT_TRUE(stored->autoReply);
    }

    // Apply with autostart off removes the entry.
    Open();
    Click(0, 1021);
    dialog->ApplyButton()->click();
    EXPECT_FALSE(QFile::exists(AutoStartEntryPath()));

    // A change made elsewhere and saved (the tray menu) shows when the dialog opens.
    Profile()->recordSide = RecordSide::Own;
    Profile()->Save();
    Open();
    EXPECT_TRUE(Control(1, 1035)->isChecked());
}

} // namespace
