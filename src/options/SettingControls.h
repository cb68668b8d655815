#pragma once
// Controls of the options pages bound to rows of the settings table: a bound control shows its
// row's value at once and writes every change the user makes straight back into the record.
#include <vector>

class QCheckBox;
class QRadioButton;
class QWidget;
class Settings;
struct SettingRow;

// Yes: each change also sets the record's changed flag.
enum class MarkChanged { No, Yes };

// A check box for a flag row.
void BindCheckBox(QCheckBox* box, Settings& profile, const SettingRow& row, MarkChanged mark = MarkChanged::No);
// Every check box under page whose object name is the name of a flag row (the page templates
// name their boxes after the values they stand for); other boxes are left alone.
void BindCheckBoxes(QWidget* page, Settings& profile);
// Radio buttons for a number or a flag row: the button at index n stands for the stored number n
// (a flag's false and true are 0 and 1). A stored number no button stands for checks none.
void BindRadioButtons(const std::vector<QRadioButton*>& buttons, Settings& profile, const SettingRow& row);
