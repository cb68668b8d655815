/*
 * Binds Qt check boxes and radio buttons to rows of the settings table. Each binder sets the
 * control once from the row's stored number, then connects a lambda that writes the user's changes
 * back through the row. The lambdas hold references to the record and the row, so both must
 * outlive the controls.
 */
#include "options/SettingControls.h"

#include <QCheckBox>
#include <QRadioButton>

#include "settings/Settings.h"

void BindCheckBox(QCheckBox* box, Settings& profile, const SettingRow& row, MarkChanged mark)
{
    box->setChecked(row.Number(profile) != 0);
    // The box itself is the connection's context, so the connection ends when the box is
    // destroyed.
    QObject::connect(box, &QCheckBox::toggled, box, [&profile, &row, mark](bool on) {
        row.SetNumber(profile, on ? 1 : 0);
        if (mark == MarkChanged::Yes)
            profile.SetChanged();
    });
}

void BindCheckBoxes(QWidget* page, Settings& profile)
{
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
        const SettingRow* row = FindSettingRow(box->objectName());
        // A box whose name matches a row that is not a flag is skipped.
        if (row && row->Form() == StoredForm::Flag)
            BindCheckBox(box, profile, *row);
    }
}

void BindRadioButtons(const std::vector<QRadioButton*>& buttons, Settings& profile, const SettingRow& row)
{
    const std::uint32_t current = row.Number(profile);
    for (std::uint32_t i = 0; i < buttons.size(); ++i) {
        QRadioButton* button = buttons[i];
        if (i == current)
            button->setChecked(true);
        QObject::connect(button, &QRadioButton::toggled, button, [&profile, &row, i](bool on) {
            // Only the button being turned on writes its index; the button turned off in the same
            // group writes nothing.
            if (on)
                row.SetNumber(profile, i);
        });
    }
}
