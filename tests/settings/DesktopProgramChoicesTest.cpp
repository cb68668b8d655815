// The programs seen using the microphone and the user's tick for each, as the settings keep them.
#include <gtest/gtest.h>

#include "settings/DesktopProgramChoices.h"

namespace {

QStringList Listed(const DesktopProgramChoices& choices)
{
    QStringList listed;
    for (const DesktopProgramChoices::Program& program : choices.Programs())
        listed << (program.automatic ? "+" : "-") + program.name;
    return listed;
}

TEST(DesktopProgramChoicesTest, ReadsWhatItWroteAndSkipsWhatItDidNot)
{
    // stored text -> programs as read
    const struct {
        const char* text;
        QStringList listed;
    } cases[] = {
        {"", {}},
        {"+Meet Room\n-Chat App", {"+Meet Room", "-Chat App"}},
        // The first line of a name wins; lines of no known form and empty names are skipped.
        {"-Chat App\n+Chat App\nChat\n+\n\n+Meet Room", {"-Chat App", "+Meet Room"}},
        // A name keeps its own "+", "-" and spaces.
        {"+-minus program \n-+plus", {"+-minus program ", "-+plus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto choices = DesktopProgramChoices::FromText(QString::fromUtf8(c.text));
        EXPECT_EQ(Listed(choices), c.listed);
        EXPECT_EQ(Listed(DesktopProgramChoices::FromText(choices.ToText())), c.listed);
    }
}

TEST(DesktopProgramChoicesTest, NewProgramsAreTickedAndTicksStay)
{
    auto choices = DesktopProgramChoices::FromText("-Chat App");
    EXPECT_TRUE(choices.IsAutomatic("Never Seen"));
    EXPECT_FALSE(choices.IsAutomatic("Chat App"));
    EXPECT_FALSE(choices.Add("Chat App")); // seen before: its tick stays
    EXPECT_FALSE(choices.Add(""));
    EXPECT_TRUE(choices.Add("Meet Room"));
    // A name on two lines would split into two entries: it is kept on one.
    EXPECT_TRUE(choices.Add("Two\nLines"));
    EXPECT_FALSE(choices.Add("Two Lines"));
    choices.SetAutomatic("Meet Room", false);
    choices.SetAutomatic("Chat App", true);
    choices.SetAutomatic("Never Seen", false); // not listed: nothing to remember it by
    EXPECT_TRUE(choices.IsAutomatic("Never Seen"));
    EXPECT_TRUE(choices.IsAutomatic("Two\nLines"));
    choices.SetAutomatic("Two Lines", false);
    EXPECT_FALSE(choices.IsAutomatic("Two\nLines"));
    EXPECT_EQ(Listed(DesktopProgramChoices::FromText(choices.ToText())),
              (QStringList{"+Chat App", "-Meet Room", "-Two Lines"}));
}

} // namespace
