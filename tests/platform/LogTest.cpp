// Failures Kestrel recovers from without telling the user still leave a warning in the log, in
// the category of the folder that met them, and a dropped chat reply does not put the user's
// text in the log.
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "audio/Mp3File.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "settings/Settings.h"
#include "skype/CommandQueue.h"
#include "skype/SkypeConstants.h"
#include "support/TestEnv.h"

namespace {

struct LogLine {
    QtMsgType type;
    QString category;
    QString text;
};

// Collects every message while it lives (this thread only writes them).
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::Handle)) { Lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static std::vector<LogLine>& Lines()
    {
        static std::vector<LogLine> lines;
        return lines;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        Lines().push_back(LogLine{type, QString::fromLatin1(context.category), text});
    }
    QtMessageHandler m_previous;
};

// A path below a regular file: nothing can be created there, not even by root.
QString BelowAFile(const QString& name)
{
    const QString blocker = testenv::Root() + "/log-blocker";
    QFile file(blocker);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("not a folder");
    return blocker + "/" + name;
}

} // namespace

TEST(Log, SwallowedFailuresLeaveAWarningInTheirFolderCategory)
{
    const QString secret = QStringLiteral("my bank pin is 4711 ") + QString(kSendBufferBytes, u'x');
    struct Case {
        const char* what;
        const char* category;
        std::function<void()> fail;
        QString mentioned; // the warning names this
    } cases[] = {
        {"history save", "kestrel.history",
         [] {
             HistoryStore store;
             store.Open(BelowAFile("record.xml"));
             HistoryRecord record;
             record.name = "alice";
             record.time = "1";
             store.Add(record); // taken in memory, not saved
         },
         BelowAFile("record.xml")},
        {"settings write", "kestrel.settings",
         [] {
             // The settings folder is a file: the settings cannot be written.
             QDir(Folders::AppConfig()).removeRecursively();
             QFile blocker(Folders::AppConfig());
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             blocker.close();
             Settings profile;
             profile.SetChanged();
             profile.Save();
             QFile::remove(Folders::AppConfig());
         },
         Folders::AppConfig()},
        {"recording file", "kestrel.audio",
         [] {
             Mp3File file;
             EXPECT_FALSE(file.Open(ChannelMode::Mono, BelowAFile("call.mp3"), 16000, 32));
         },
         BelowAFile("call.mp3")},
        {"chat reply too long", "kestrel.skype",
         [&] {
             CommandQueue queue;
             queue.Open();
             EXPECT_FALSE(queue.Enqueue("chatmessage  #alice/$bob " + secret));
         },
         "chatmessage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        c.fail();
        bool found = false;
        for (const LogLine& line : LogCapture::Lines()) {
            EXPECT_FALSE(line.text.contains("bank pin")) << qPrintable(line.text);
            found =
                found || (line.type == QtWarningMsg && line.category == c.category && line.text.contains(c.mentioned));
        }
        EXPECT_TRUE(found) << "no warning in " << c.category;
    }
}
