#pragma once
// Options page "MP3 Quality": recording mode, bit rate and sample rate, each written as the
// index of the chosen button in its group.
#include <memory>

#include "options/OptionsPage.h"

namespace Ui {
class AdvancedSettingsPage;
}

class AdvancedSettingsPage : public OptionsPage {
    Q_OBJECT
public:
    AdvancedSettingsPage(Settings& profile, QWidget* parent = nullptr);
    ~AdvancedSettingsPage() override;

private:
    std::unique_ptr<Ui::AdvancedSettingsPage> m_ui;
};
