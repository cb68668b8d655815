// The update check against a small HTTP server on loopback.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "support/TestEnv.h"
#include "platform/OpenUrl.h"
#include "update/AutoUpdater.h"

namespace {

// The main window's place: the window the update box is about.
QObject* MainWindowStandIn()
{
    // Created once and never deleted, so every test and every updater gets the same pointer, which
    // the prompt checks compare the message box owner against.
    static QObject* const window = new QObject();
    return window;
}

// Answers every request with one canned response (or none), and remembers the requests.
class TinyHttpServer : public QObject {
public:
    // Port 0 lets the system pick a free loopback port; Site() reads that port back, so each
    // server gets its own address.
    explicit TinyHttpServer(QByteArray response) : m_response(std::move(response))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each connection gets its own shared buffer, captured by its readyRead handler,
                // so request bytes that arrive in several chunks are joined before the request is
                // judged.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // A request counts as complete once the blank line ending its headers has
                    // arrived; until then the handler keeps collecting.
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    // Recorded before deciding whether to answer, so a server with an empty
                    // response still shows a test that the request arrived.
                    requests.push_back(*buffer);
                    if (m_response.isEmpty())
                        return; // never answer
                    // The response is written and the connection closed; the disconnected
                    // connection below then deletes the socket.
                    socket->write(m_response);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Site() const { return QString("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    std::vector<QByteArray> requests;

private:
    QTcpServer m_server;
    QByteArray m_response;
};

// Builds a whole HTTP/1.1 response whose Content-Length is the body's byte count, e.g. Http(200,
// "3.9.9") carries "Content-Length: 5"; statuses other than 200 and 404 get the reason "Error".
QByteArray Http(int status, const QByteArray& body, const QByteArray& type = "text/plain")
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::MessageBoxRecorder::Instance().Clear();
        // The handler captures its own copy of the shared pointer, so the list it appends to stays
        // alive as long as the handler holds it.
        opened = std::make_shared<std::vector<QString>>();
        auto list = opened;
        SetOpenUrlHandler([list](const QString& url) {
            list->push_back(url);
            return true;
        });
    }
    // Resets the wait hook and the URL handler so later tests see neither this test's hook nor its
    // recorded URLs.
    void TearDown() override
    {
        AutoUpdater::SetWaitHook(nullptr);
        SetOpenUrlHandler(nullptr);
        testenv::MessageBoxRecorder::Instance().Clear();
    }
    // A 1 ms default delay keeps the start-up wait short; the 10 s transfer timeout bounds each
    // fetch.
    static UpdateSettings Settings(const QString& site, int delayMs = 1)
    {
        UpdateSettings s;
        s.siteAddress = site;
        s.delayMs = delayMs;
        s.transferTimeoutMs = 10000;
        return s;
    }
    std::shared_ptr<std::vector<QString>> opened;
};

} // namespace

TEST_F(UpdateTest, ResultsAndPromptForEachAnswerOfTheSite)
{
    struct Case {
        const char* what;
        QByteArray response; // empty: no server at all
        int result;
    };
    // Only the exact text "3.9.9" is reported as no update; the same text with a trailing line
    // break counts as another version.
    const Case cases[] = {
        {"the expected version", Http(200, "3.9.9"), UpdateNone},
        {"the version and a line break", Http(200, "3.9.9\n"), UpdateAvailable},
        {"another version", Http(200, "4.0.1"), UpdateAvailable},
        {"an HTML error page", Http(200, "<html><body>Internal error</body></html>", "text/html"), UpdateBadContent},
        {"an empty file", Http(200, ""), UpdateBadContent},
        {"a plain-text 404", Http(404, "Not found"), UpdateCannotOpen},
        {"an HTML 404", Http(404, "<html>404</html>", "text/html"), UpdateCannotOpen},
        {"no server", QByteArray(), UpdateCannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::MessageBoxRecorder::Instance().Clear();
        opened->clear();
        std::unique_ptr<TinyHttpServer> server;
        QString site;
        if (c.response.isEmpty()) {
            // The port was free while this server listened and is released when it goes out of
            // scope at the end of the block, so the updater's connection finds nobody there.
            QTcpServer closed; // take a free port, then free it again
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            site = QString("http://127.0.0.1:%1/").arg(closed.serverPort());
        } else {
            server = std::make_unique<TinyHttpServer>(c.response);
            site = server->Site();
        }

        AutoUpdater updater(Settings(site));
        ASSERT_TRUE(updater.Start(MainWindowStandIn()));
        // A second Start on the same updater is refused.
        EXPECT_FALSE(updater.Start(MainWindowStandIn())); // once per run
        ASSERT_TRUE(testenv::WaitUntil([&] { return updater.IsFinished(); }, 20000));
        EXPECT_EQ(updater.LastResult(), c.result);
        // Lets events on this thread run, so the page opening reaches the recording handler before
        // the checks below.
        testenv::Pump(50); // the page is opened on this thread

        const auto boxes = testenv::MessageBoxRecorder::Instance().Calls();
        // Only an available update shows the box and opens the site's upgrade.htm; every other
        // result shows nothing and opens nothing.
        if (c.result == UpdateAvailable) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].owner, MainWindowStandIn());
            EXPECT_EQ(boxes[0].caption, "Kestrel Update");
            EXPECT_EQ(boxes[0].text, "New version is available! Click 'OK' to update Now!");
            EXPECT_EQ(boxes[0].buttons, MessageButtons::Ok);
            EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
            EXPECT_EQ(*opened, std::vector<QString>{site + "upgrade.htm"});
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(opened->empty());
        }
        // With a server, exactly one request must have arrived: a GET of /ver.ini carrying the
        // User-Agent and no-cache headers.
        if (server) {
            ASSERT_EQ(server->requests.size(), 1u);
            const QByteArray& request = server->requests[0];
            EXPECT_TRUE(request.startsWith("GET /ver.ini HTTP/1.1\r\n")) << request.constData();
            EXPECT_TRUE(request.contains("\r\nUser-Agent: Update\r\n")) << request.constData();
            EXPECT_TRUE(request.contains("\r\nCache-Control: no-cache\r\n")) << request.constData();
        }
    }
}

// The checker as the main window makes it waits six minutes after start-up; the hook shortens
// the wait it reports, and the check follows at once.
TEST_F(UpdateTest, TheCheckWaitsSixMinutesAfterStartUp)
{
    TinyHttpServer server(Http(200, "3.9.9"));
    std::atomic<int> asked{-1};
    // The hook is handed the wait the updater would make and returns 1 in its place; asked is read
    // only after the updater's scope has ended.
    AutoUpdater::SetWaitHook([&asked](int delayMs) {
        asked = delayMs;
        return 1;
    });
    // Left at its defaults apart from the site, so the expected wait is 6 * 60 * 1000 = 360000 ms.
    UpdateSettings settings; // the main window's, apart from the site
    settings.siteAddress = server.Site();
    {
        AutoUpdater updater(settings);
        updater.Start(MainWindowStandIn());
        ASSERT_TRUE(testenv::WaitUntil([&] { return updater.IsFinished(); }, 20000));
        EXPECT_EQ(updater.LastResult(), UpdateNone);
    }
    AutoUpdater::SetWaitHook(nullptr);
    EXPECT_EQ(asked, 6 * 60 * 1000);
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(UpdateTest, OnlyTheFirstBytesOfALongFileAreRead)
{
    // The body is "3.9.9" followed by 1 MiB of spaces; the result is UpdateAvailable, so the
    // content is not taken as the bare "3.9.9".
    TinyHttpServer server(Http(200, "3.9.9" + QByteArray(1 << 20, ' ')));
    AutoUpdater updater(Settings(server.Site()));
    updater.Start(MainWindowStandIn());
    ASSERT_TRUE(testenv::WaitUntil([&] { return updater.IsFinished(); }, 20000));
    EXPECT_EQ(updater.LastResult(), UpdateAvailable);
}

TEST_F(UpdateTest, AClosedHandleReportsNoConnection)
{
    TinyHttpServer server(Http(200, "4.0.0"));
    AutoUpdater updater(Settings(server.Site()));
    // Closing before Check makes it report UpdateNoConnection without sending any request.
    updater.Close();
    EXPECT_EQ(updater.Check(), UpdateNoConnection);
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(UpdateTest, EndingDuringTheWaitEndsAtOnceWithoutACheck)
{
    TinyHttpServer server(Http(200, "4.0.0"));
    QElapsedTimer clock;
    {
        // An hour's wait (3600000 ms); the clock starts just before destruction, and the bound
        // below is 30 s.
        AutoUpdater updater(Settings(server.Site(), 3600 * 1000));
        updater.Start(MainWindowStandIn());
        testenv::Pump(50);
        clock.start();
    }                                  // destruction stops and joins the thread
    EXPECT_LT(clock.elapsed(), 30000); // not the hour of the wait
    testenv::Pump(50);
    EXPECT_TRUE(server.requests.empty());
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
}

TEST_F(UpdateTest, EndingDuringAStalledFetchEndsIt)
{
    // An empty response makes the server read the request and never answer, so the fetch stalls.
    TinyHttpServer server{QByteArray()}; // reads the request, never answers
    AutoUpdater updater(Settings(server.Site()));
    updater.Start(MainWindowStandIn());
    // Waiting for the request means Stop below lands during the fetch, not during the start-up
    // wait.
    ASSERT_TRUE(testenv::WaitUntil([&] { return !server.requests.empty(); }, 20000));
    // Once Stop returns the updater is already finished, with UpdateCannotOpen and no message box.
    updater.Stop();
    EXPECT_TRUE(updater.IsFinished());
    EXPECT_EQ(updater.LastResult(), UpdateCannotOpen);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
}
