#include "options/GeneralSettingsPage.h"

#include "options/SettingControls.h"
#include "ui_GeneralSettingsPage.h"

GeneralSettingsPage::GeneralSettingsPage(Settings& profile, QWidget* parent)
    : OptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::GeneralSettingsPage>())
{
    m_ui->setupUi(this);
    // autostart, notifycov, notifyfinish, notifyhistory, starthide
    BindCheckBoxes(this, m_profile);
}

GeneralSettingsPage::~GeneralSettingsPage() = default;
