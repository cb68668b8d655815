/*
 * Fills the General page's five check boxes from bool fields of the shared settings record. Each
 * toggle is written straight back into its field without setting the record's changed flag; the
 * dialog's Apply sets that flag.
 */
#include "options/GeneralSettingsPage.h"

#include "settings/Settings.h"
#include "ui_GeneralSettingsPage.h"

GeneralSettingsPage::GeneralSettingsPage(Settings& profile, QWidget* parent)
    : OptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::GeneralSettingsPage>())
{
    m_ui->setupUi(this);
    // Each box is paired with a pointer to its bool member, so a single loop both sets and binds
    // all five.
    const std::pair<QCheckBox*, bool Settings::*> boxes[] = {
        {m_ui->autostart, &Settings::startAtLogon},     {m_ui->notifycov, &Settings::showOnCallStart},
        {m_ui->notifyfinish, &Settings::showOnCallEnd}, {m_ui->notifyhistory, &Settings::showHistoryOnCallEnd},
        {m_ui->starthide, &Settings::startHidden},
    };
    for (const auto& [box, field] : boxes) {
        box->setChecked(m_profile.*field);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { m_profile.*field = on; });
    }
}

GeneralSettingsPage::~GeneralSettingsPage() = default;
