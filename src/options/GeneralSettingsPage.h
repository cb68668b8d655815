#pragma once
// Options page "General": start at logon, bringing the windows forward, start hidden.
#include <memory>

#include "options/OptionsPage.h"

namespace Ui {
class GeneralSettingsPage;
}

class GeneralSettingsPage : public OptionsPage {
    Q_OBJECT
public:
    GeneralSettingsPage(Settings& profile, QWidget* parent = nullptr);
    ~GeneralSettingsPage() override;

private:
    std::unique_ptr<Ui::GeneralSettingsPage> m_ui;
};
