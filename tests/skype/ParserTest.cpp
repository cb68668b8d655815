#include "LinkFixture.h"

namespace {

const QString kMic = QStringLiteral(" set_capture_mic port=\"38377\"");
const QString kOut = QStringLiteral(" set_output soundcard=\"default\", port=\"38376\"");

const LinkEvent kStatus0 = CallEvent(0, CallChange::Status);

struct ParseCase {
    const char* name;
    QStringList notifications;
    QStringList commands;
    std::vector<LinkEvent> events;
    bool incoming = true; // the link's idea of the last call's direction afterwards
};

class ParserTable : public ParserTest, public ::testing::WithParamInterface<ParseCase> { };

TEST_P(ParserTable, QueuesCommandsAndEmitsSignals)
{
    const ParseCase& c = GetParam();
    for (const auto& n : c.notifications)
        Parse(n);
    EXPECT_EQ(Drain(), c.commands);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(link->IsIncoming(), c.incoming);
}

const ParseCase kCases[] = {
    {"InProgressNewCall",
     {"CALL 41 STATUS INPROGRESS"},
     {"alter call 41" + kMic, "alter call 41" + kOut, "get call 41 type", "get call 41 target_identity",
      "get call 41 partner_handle", "get call 41 partner_handle"},
     {kStatus0}},
    {"LowerCaseIsTheSame",
     {"call 41 status inprogress"},
     {"alter call 41" + kMic, "alter call 41" + kOut, "get call 41 type", "get call 41 target_identity",
      "get call 41 partner_handle", "get call 41 partner_handle"},
     {kStatus0}},
    {"FinishedUnknownCall", {"CALL 41 STATUS FINISHED"}, {}, {CallEvent(kNoSlot, CallChange::Status)}},
    {"RingingAsksType",
     {"CALL 7 STATUS RINGING", "CALL 7 STATUS ROUTING"},
     {"get call 7 type", "get call 7 partner_handle", "get call 7 type"},
     {kStatus0, kStatus0}},
    {"UnknownStatusWordIsZero",
     {"CALL 7 STATUS RINGING", "CALL 7 STATUS WEIRD"},
     {"get call 7 type", "get call 7 partner_handle"},
     {kStatus0, kStatus0}},
    {"MalformedCallsIgnored", {"CALL 41 STATUS", "CALL 41", "CALL", "CALL  ", "call 41 status  "}, {}, {}},
    // A call's type tells its direction and nothing else.
    {"TypeOutgoingThenIncoming",
     {"CALL 41 TYPE OUTGOING_PSTN", "CALL 41 TYPE Incoming_P2P", "CALL 41 TYPE incoming_pstn"},
     {},
     {}},
    {"TypeIncomingThenOutgoing", {"CALL 41 TYPE INCOMING_P2P", "CALL 41 TYPE outgoing_p2p"}, {}, {}, false},
    {"EmptyTypeChangesNothing", {"CALL 41 TYPE OUTGOING_P2P", "CALL 41 TYPE "}, {}, {}, false},
    // A key pressed in a call gets the call a slot (and so the question for its partner).
    {"Dtmf", {"CALL 41 DTMF 5", "CALL 41 DTMF 55", "CALL 41 DTMF  #  "}, {"get call 41 partner_handle"}, {}},
    {"PartnerHandle",
     {"CALL 41 PARTNER_HANDLE alice"},
     {"get call 41 partner_handle", "get user alice fullname"},
     {CallEvent(0, CallChange::Partner)}},
    {"DurationOfUnknownCallAsksFour",
     {"CALL 9 DURATION 12"},
     {"get call 9 partner_handle", "get call 9 type", "get call 9 status", "get call 9 conf_participants_count"},
     {}},
    {"DurationWhileACallHasStatusAsksNothing",
     {"CALL 9 STATUS RINGING", "CALL 9 DURATION 12"},
     {"get call 9 type", "get call 9 partner_handle"},
     {kStatus0}},
    {"ConferenceCount",
     {"CALL 9 CONF_PARTICIPANTS_COUNT 3", "CALL 9 STATUS RINGING", "CALL 9 CONF_PARTICIPANTS_COUNT 1",
      "CALL 9 CONF_PARTICIPANTS_COUNT 2"},
     {"get call 9 type", "get call 9 partner_handle", "get call 9 conf_participant 0", "get call 9 conf_participant 1"},
     {kStatus0}},
    {"Users",
     {"USERS alice, bob, +4930123"},
     {"get user alice fullname", "get user bob fullname", "get user +4930123 fullname"},
     {}},
    {"ConnStatusLoggedOut", {"CONNSTATUS LOGGEDOUT"}, {}, {StatusEvent(1)}},
    {"StatusWords",
     {"USERSTATUS away", "USERSTATUS SKYPEOUT", "CONNSTATUS CONNECTING", "USERSTATUS NA", "USERSTATUS DND"},
     {},
     {StatusEvent(5), StatusEvent(0), StatusEvent(0), StatusEvent(6), StatusEvent(7)}},
    {"CurrentUserAndVersion", {"CURRENTUSERHANDLE someone", "SKYPEVERSION 8.1"}, {}, {AttachedEvent()}},
    {"ChatMessages",
     {"CHATMESSAGE 77 STATUS RECEIVED", "CHATMESSAGE 77 STATUS SENT", "MESSAGE 78 STATUS RECEIVED",
      "CHATMESSAGE 79 status RECEIVED", "CHATMESSAGE 80 STATUS"},
     {"get chatmessage 77 chatname", "get chatmessage 78 chatname"},
     {}},
    {"WindowStates",
     {"WINDOWSTATE MINIMIZED", "WINDOWSTATE hidden", "WINDOWSTATE NORMAL", "WINDOWSTATE MAXIMIZED"},
     {},
     {WindowEvent(ClientWindowState::Hidden), WindowEvent(ClientWindowState::Hidden),
      WindowEvent(ClientWindowState::Normal)}},
    {"IgnoredWords", {"PROTOCOL 1", "ERROR 2 Unknown command", "PONG", "", "   ", "OPEN CHAT x"}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Notifications, ParserTable, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ParserTest, ContactNotifications)
{
    Parse("CURRENTUSERHANDLE me");
    Parse("USER bob BUDDYSTATUS 3");
    Parse("USER bob FULLNAME Bob  Smith ");
    EXPECT_EQ(link->Contacts().FullNameOf("bob"), "Bob  Smith");
    Parse("USER me FULLNAME Myself"); // the current user is not a contact
    EXPECT_EQ(link->Contacts().FullNameOf("me"), "");
    Parse("USER carol FULLNAME"); // no value: the handle stands for the name
    EXPECT_EQ(link->Contacts().FullNameOf("carol"), "carol");
    Parse("USER bob ONLINESTATUS AWAY");
    Parse("USER dave ONLINESTATUS AWAY"); // not listed: not added
    Parse("USER bob ONLINESTATUS skypeout");
    const auto entries = link->Contacts().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].status, 9);
    Parse("USER bob BUDDYSTATUS 1");
    EXPECT_EQ(link->Contacts().FullNameOf("bob"), "");
    EXPECT_EQ(Drain(), QStringList{"get user bob fullname"});
    // The main window hears of the attach only: contacts are looked up when they are shown.
    EXPECT_EQ(Events(), std::vector<LinkEvent>{AttachedEvent()});
}

TEST_F(ParserTest, PartnersNamesAreNotTakenFromFullNames)
{
    Parse("CALL 41 PARTNER_HANDLE Alice");
    Parse("USER alice FULLNAME Someone Else");
    Parse("USER alice FULLNAME");
    EXPECT_EQ(link->Contacts().FullNameOf("alice"), "");
    EXPECT_EQ(link->PartnerMap().Lookup("41"), "Alice");
    EXPECT_EQ(link->Contacts().Entries().size(), 1u);
}

TEST_F(ParserTest, ChatDialogReportsSetTheChatName)
{
    Parse("CHAT #bob/$alice;1 STATUS dialog");
    EXPECT_EQ(link->ChatName(), "");
    Parse("CHAT #bob/$alice;1 STATUS DIALOG");
    EXPECT_EQ(link->ChatName(), "#bob/$alice;1");
    Parse("CHAT #x STATUS LEGACY_DIALOG");
    EXPECT_EQ(link->ChatName(), "#x");
}

TEST_F(ParserTest, RequestedIdsAndRerequest)
{
    Parse("CALL 41 STATUS INPROGRESS");
    Parse("CALL 4 STATUS INPROGRESS"); // 4 is a different call from 41
    EXPECT_EQ(link->RequestedIds(), "41 4 ");
    Parse("CALL 41 STATUS INPROGRESS"); // the same id again is not remembered twice
    EXPECT_EQ(link->RequestedIds(), "41 4 ");
    Drain();

    link->RerequestAudio();
    EXPECT_EQ(Drain(), (QStringList{"alter call 41" + kMic, "alter call 41" + kOut, "alter call 4" + kMic,
                                    "alter call 4" + kOut}));
    EXPECT_EQ(link->RequestedIds(), "41 4 ");

    // Only a call in progress counts; one on hold does not.
    Parse("CALL 41 STATUS FINISHED");
    Parse("CALL 4 STATUS LOCALHOLD");
    Drain();
    link->RerequestAudio();
    EXPECT_TRUE(Drain().isEmpty());

    link->ResetCallState();
    EXPECT_EQ(link->RequestedIds(), "");
    EXPECT_FALSE(link->IsIncoming());
    EXPECT_EQ(link->callTable().CountWithStatus(), 0);
    EXPECT_EQ(link->PartnerMap().Lookup("41"), "41");
}

// Connections closing one after another ask again while the first request still waits to be
// sent: the client gets one pair of commands for them.
TEST_F(ParserTest, RerequestsWaitingTogetherQueueOnePair)
{
    Parse("CALL 42 STATUS INPROGRESS");
    Drain();
    transport->HoldSends(true);
    ASSERT_TRUE(link->Queue().Enqueue("ping")); // the send thread takes it and waits in the send
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->Queue().Size() == 0; }));
    link->RerequestAudio();
    link->RerequestAudio();
    EXPECT_EQ(link->Queue().Size(), 2u);
    transport->HoldSends(false);
    EXPECT_EQ(Drain(), (QStringList{"ping", "alter call 42" + kMic, "alter call 42" + kOut}));
}

TEST_F(ParserTest, RerequestFromAnotherThreadQueuesPromptly)
{
    Parse("CALL 42 STATUS INPROGRESS");
    Drain();
    std::thread([&] { link->RerequestAudio(); }).join();
    EXPECT_EQ(Drain().size(), 2);
}

} // namespace
