/*
 * Binds three groups of radio buttons from the generated form to three settings fields, each
 * stored as the index of the chosen button in its group. Each group is checked from its stored
 * value and then kept in step by a toggled handler.
 */
#include "options/AdvancedSettingsPage.h"

#include <vector>

#include "settings/Settings.h"
#include "ui_AdvancedSettingsPage.h"

namespace {

// Checks the button at the field's stored number and stores a button's number when it is
// chosen: the buttons stand in the order of the numbers.
template <typename Field>
void BindButtons(QObject* page, Settings& profile, const std::vector<QRadioButton*>& buttons, Field Settings::*field)
{
    // A stored number outside the buttons' range checks none of them; for example, 6 checks none
    // of the six bit-rate buttons.
    const int current = static_cast<int>(profile.*field);
    for (int i = 0; i < int(buttons.size()); ++i) {
        if (i == current)
            buttons[std::size_t(i)]->setChecked(true);
        // Only the button turning on writes the field, because the one turning off sends
        // toggled(false), which is ignored. The settings are captured by reference, so they must
        // outlive the page.
        QObject::connect(buttons[std::size_t(i)], &QRadioButton::toggled, page, [&profile, field, i](bool on) {
            if (on)
                profile.*field = static_cast<Field>(i);
        });
    }
}

} // namespace

AdvancedSettingsPage::AdvancedSettingsPage(Settings& profile, QWidget* parent)
    : OptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::AdvancedSettingsPage>())
{
    m_ui->setupUi(this);
    BindButtons(this, m_profile, {m_ui->mono, m_ui->stereo, m_ui->jointStereo}, &Settings::channelMode);
    BindButtons(
        this, m_profile,
        {m_ui->bitrate32, m_ui->bitrate64, m_ui->bitrate96, m_ui->bitrate128, m_ui->bitrate192, m_ui->bitrate256},
        &Settings::bitRateIndex);
    BindButtons(this, m_profile, {m_ui->sample16000, m_ui->sample32000, m_ui->sample44100, m_ui->sample48000},
                &Settings::sampleRateIndex);
}

AdvancedSettingsPage::~AdvancedSettingsPage() = default;
