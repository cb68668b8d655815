// Kestrel's long-lived objects as the application wires them, with the client played in process:
// the capture names its ports to the link and asks it for the call's audio again when a
// connection closes, and the link carries the chat auto-reply that answers with the text of the
// same settings record the windows edit.
#include <gtest/gtest.h>

#include "audio/AudioCapture.h"
#include "audio/TcpClient.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/LocalTransport.h"
#include "support/TestEnv.h"

namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::UseFastLinkTimings();
        SkypeLink::SetTransportFactory([this] {
            auto t = std::make_unique<LocalTransport>();
            transport = t.get();
            return t;
        });
    }
    void TearDown() override
    {
        SkypeLink::SetTransportFactory(nullptr);
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    // The services' link attached to the in-process client, its attach commands sent and
    // forgotten.
    void Attach()
    {
        services.AttachLink();
        ASSERT_NE(transport, nullptr);
        transport->DeliverAttach(AttachSucceeded);
        ASSERT_TRUE(testenv::WaitUntil([&] { return transport->Sent().size() >= 4; }));
        transport->ClearSent();
    }
    bool Received(const QString& command)
    {
        return testenv::WaitUntil([&] { return transport->Sent().contains(command); }, 3000);
    }
    static QString MicRequest(const QString& call, int port)
    {
        return QString("alter call %1 set_capture_mic port=\"%2\"").arg(call).arg(port);
    }

    LocalTransport* transport = nullptr;
    KestrelServices services;
};

} // namespace

TEST_F(ServicesTest, CaptureNamesItsPortsToTheLinkAndAsksItForTheAudioAgain)
{
    // Whoever shows the levels gets the capture before its servers listen.
    AudioCapture* beforeListening = nullptr;
    AudioCapture& capture = services.StartCapture(CaptureConfig{0, 0}, [&](AudioCapture& c) {
        EXPECT_FALSE(c.OwnServerStarted() || c.RemoteServerStarted());
        beforeListening = &c;
    });
    EXPECT_EQ(beforeListening, &capture);
    ASSERT_TRUE(capture.OwnServerStarted() && capture.RemoteServerStarted());
    ASSERT_NO_FATAL_FAILURE(Attach());

    transport->DeliverText("CALL 41 STATUS INPROGRESS");
    EXPECT_TRUE(Received(MicRequest("41", capture.OwnPort())));
    EXPECT_TRUE(
        Received(QString("alter call 41 set_output soundcard=\"default\", port=\"%1\"").arg(capture.RemotePort())));

    // A connection of the call's audio closes: the link asks for the audio again.
    transport->ClearSent();
    {
        audiotest::TcpClient client(capture.OwnPort());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(testenv::WaitUntil([&] { return capture.OwnServer().SocketCount() == 2; }));
    }
    EXPECT_TRUE(Received(MicRequest("41", capture.OwnPort())));

    // With the capture ended, requests name the fixed ports again.
    services.EndCapture();
    transport->DeliverText("CALL 42 STATUS INPROGRESS");
    EXPECT_TRUE(Received(MicRequest("42", kOwnSidePort)));
}

TEST_F(ServicesTest, LinkAnswersChatsWithTheTextOfTheSettingsRecord)
{
    Settings& settings = services.LoadSettings();
    settings.replyText = "back at five";
    ASSERT_NO_FATAL_FAILURE(Attach());

    transport->DeliverText("USERSTATUS AWAY");
    transport->DeliverText("CHATMESSAGE 12 CHATNAME #ann/$me;1");
    EXPECT_TRUE(Received("chatmessage  #ann/$me;1 back at five"));
}

// A start-up that ends early leaves the capture and the link for the services' destructor. The
// capture ends first: its servers close the call's connections and ask the link for the audio
// again, and tell it the fixed ports, while the link is still there (ASan would tell otherwise).
TEST_F(ServicesTest, AbortedStartUpEndsTheCaptureBeforeTheLink)
{
    auto aborted = std::make_unique<KestrelServices>();
    AudioCapture& capture = aborted->StartCapture(CaptureConfig{0, 0}, {});
    ASSERT_TRUE(capture.OwnServerStarted() && capture.RemoteServerStarted());
    aborted->AttachLink();
    ASSERT_NE(transport, nullptr);
    transport->DeliverAttach(AttachSucceeded);
    transport->DeliverText("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(testenv::WaitUntil([&] { return transport->Sent().contains(MicRequest("41", capture.OwnPort())); }));
    audiotest::TcpClient own(capture.OwnPort()), remote(capture.RemotePort());
    ASSERT_TRUE(own.Connected() && remote.Connected());
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return capture.OwnServer().SocketCount() == 2 && capture.RemoteServer().SocketCount() == 2; }));
    aborted.reset();
    EXPECT_TRUE(own.ClosedByServer(5000));
    EXPECT_TRUE(remote.ClosedByServer(5000));
}
