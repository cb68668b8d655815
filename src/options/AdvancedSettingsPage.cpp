#include "options/AdvancedSettingsPage.h"

#include "options/SettingControls.h"
#include "settings/Settings.h"
#include "ui_AdvancedSettingsPage.h"

AdvancedSettingsPage::AdvancedSettingsPage(Settings& profile, QWidget* parent)
    : OptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::AdvancedSettingsPage>())
{
    m_ui->setupUi(this);
    BindRadioButtons({m_ui->mono, m_ui->stereo, m_ui->jointStereo}, m_profile, *FindSettingRow(&Settings::channelMode));
    BindRadioButtons(
        {m_ui->bitrate32, m_ui->bitrate64, m_ui->bitrate96, m_ui->bitrate128, m_ui->bitrate192, m_ui->bitrate256},
        m_profile, *FindSettingRow(&Settings::bitRateIndex));
    BindRadioButtons({m_ui->sample16000, m_ui->sample32000, m_ui->sample44100, m_ui->sample48000}, m_profile,
                     *FindSettingRow(&Settings::sampleRateIndex));
}

AdvancedSettingsPage::~AdvancedSettingsPage() = default;
