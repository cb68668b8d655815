/*
 * Shows five of the profile's flags as check boxes and writes each toggle straight into the
 * profile record that the options dialog shares.
 */
#include "settings/DlgGeneralSettings.h"

#include "settings/GeneralProfile.h"
#include "ui_DlgGeneralSettings.h"

CDlgGeneralSettings::CDlgGeneralSettings(CGeneralProfile& profile, QWidget* parent)
    : COptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::DlgGeneralSettings>())
{
    m_ui->setupUi(this);
    // Each box is paired with a pointer to the bool member it mirrors, so one loop both fills and
    // wires all five.
    const std::pair<QCheckBox*, bool CGeneralProfile::*> boxes[] = {
        {m_ui->autostart, &CGeneralProfile::startAtLogon},
        {m_ui->notifycov, &CGeneralProfile::showOnCallStart},
        {m_ui->notifyfinish, &CGeneralProfile::showOnCallEnd},
        {m_ui->notifyhistory, &CGeneralProfile::showHistoryOnCallEnd},
        {m_ui->starthide, &CGeneralProfile::startHidden},
    };
    for (const auto& [box, field] : boxes) {
        box->setChecked(m_profile.*field);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { m_profile.*field = on; });
    }
}

CDlgGeneralSettings::~CDlgGeneralSettings() = default;
