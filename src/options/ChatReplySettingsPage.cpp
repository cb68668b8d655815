/*
 * Builds the Chat Reply page: three bound check boxes and a reply text box that holds at most
 * kReplyTextMaxChars characters and is copied into the settings on each edit. The chatreply box
 * enables or disables the other controls, both at start and whenever it is toggled.
 */
#include "options/ChatReplySettingsPage.h"

#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>

#include "options/SettingControls.h"
#include "settings/Settings.h"
#include "ui_ChatReplySettingsPage.h"

ChatReplySettingsPage::ChatReplySettingsPage(Settings& profile, QWidget* parent)
    : OptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::ChatReplySettingsPage>())
{
    m_ui->setupUi(this);
    BindCheckBoxes(this, m_profile); // chatreply, onlinereply, notonlinereply
    // This runs before textChanged is connected, so filling the box writes nothing back, and an
    // over-long stored text is kept until the box is next edited.
    m_ui->replytxt->setPlainText(m_profile.replyText.left(kReplyTextMaxChars));
    EnableReplyControls(m_profile.autoReply);

    connect(m_ui->chatreply, &QCheckBox::toggled, this, &ChatReplySettingsPage::EnableReplyControls);
    connect(m_ui->replytxt, &QPlainTextEdit::textChanged, this, &ChatReplySettingsPage::OnTextChanged);
}

ChatReplySettingsPage::~ChatReplySettingsPage() = default;

void ChatReplySettingsPage::EnableReplyControls(bool enable)
{
    m_ui->onlinereply->setEnabled(enable);
    m_ui->notonlinereply->setEnabled(enable);
    m_ui->replytxt->setEnabled(enable);
}

void ChatReplySettingsPage::OnTextChanged()
{
    QString text = m_ui->replytxt->toPlainText();
    if (text.size() > kReplyTextMaxChars) {
        // The box takes no more: the characters just typed or pasted past the limit (those
        // before the cursor) are taken back out.
        const int excess = int(text.size()) - kReplyTextMaxChars;
        const int cursorAt = m_ui->replytxt->textCursor().position();
        // Example: with a limit of 10, a paste that leaves 13 characters and the cursor at 8,
        // excess is 3 and characters 5 to 7 are removed. The max keeps the start at 0 when the
        // cursor is nearer the start than the excess.
        const int from = std::max(0, cursorAt - excess);
        text.remove(from, excess);
        {
            // Blocked so that putting back the trimmed text does not run this handler again.
            const QSignalBlocker block(m_ui->replytxt);
            m_ui->replytxt->setPlainText(text);
        }
        QTextCursor cursor = m_ui->replytxt->textCursor();
        cursor.setPosition(from);
        m_ui->replytxt->setTextCursor(cursor);
    }
    m_profile.replyText = text;
}
