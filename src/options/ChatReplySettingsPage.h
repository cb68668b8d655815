#pragma once
// Options page "Chat Reply": automatic answers to chat messages, by the user's status, with the
// answer's text (at most kReplyTextMaxChars characters).
#include <memory>

#include "options/OptionsPage.h"
#include "settings/SettingsConstants.h"

namespace Ui {
class ChatReplySettingsPage;
}

class ChatReplySettingsPage : public OptionsPage {
    Q_OBJECT
public:
    ChatReplySettingsPage(Settings& profile, QWidget* parent = nullptr);
    ~ChatReplySettingsPage() override;

private:
    void EnableReplyControls(bool enable);
    void OnTextChanged();

    std::unique_ptr<Ui::ChatReplySettingsPage> m_ui;
};
