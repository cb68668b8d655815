/*
 * Builds the Desktop Calls page in code and binds each control to its settings field, marking the
 * settings changed on each edit. The device boxes first hold only Default and the stored choice,
 * and the group stays disabled until the device query answers through OnAnswer. OnAnswer refills
 * the boxes when the server is reachable. UpdateEnabled then enables the inner controls only when
 * the server is reachable and the enable box is ticked. The program list is rebuilt from the
 * stored text, and each tick is written back through DesktopProgramChoices.
 */
#include "options/DesktopSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "options/SettingControls.h"
#include "settings/DesktopProgramChoices.h"
#include "settings/Settings.h"
#include "settings/SettingsConstants.h"

DesktopSettingsPage::DesktopSettingsPage(Settings& profile, QWidget* parent, int queryMs)
    : OptionsPage(profile, parent),
      m_devices(queryMs)
{
    auto* page = new QVBoxLayout(this);
    m_group = new QGroupBox(QString::fromLatin1(kTextDesktopGroup), this);
    page->addWidget(m_group);
    auto* layout = new QVBoxLayout(m_group);
    m_note = new QLabel(QString::fromLatin1(kTextDesktopLooking), m_group);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    m_enable = new QCheckBox(QString::fromLatin1(kTextDesktopEnable), m_group);
    m_autoStart = new QCheckBox(QString::fromLatin1(kTextDesktopAutoStart), m_group);
    layout->addWidget(m_enable);
    layout->addWidget(m_autoStart);
    auto* form = new QFormLayout();
    m_inputs = new QComboBox(m_group);
    m_outputs = new QComboBox(m_group);
    for (QComboBox* box : {m_inputs, m_outputs}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Each box is sized for 20 characters of content, not for its longest device description.
        box->setMinimumContentsLength(20);
    }
    form->addRow(QString::fromLatin1(kTextDesktopInput), m_inputs);
    form->addRow(QString::fromLatin1(kTextDesktopOutput), m_outputs);
    m_wholeOutput = new QCheckBox(QString::fromLatin1(kTextDesktopWholeOutput), m_group);
    form->addRow(QString(), m_wholeOutput);
    m_minimum = new QSpinBox(m_group);
    m_minimum->setRange(0, kDesktopMinimumLimitSeconds);
    m_minimum->setSuffix(QString::fromLatin1(kTextDesktopMinimumSuffix));
    form->addRow(QString::fromLatin1(kTextDesktopMinimum), m_minimum);
    layout->addLayout(form);
    m_programsLabel = new QLabel(QString::fromLatin1(kTextDesktopPrograms), m_group);
    m_programsLabel->setWordWrap(true);
    layout->addWidget(m_programsLabel);
    m_programs = new QListWidget(m_group);
    m_programs->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_programs, 1);

    // The choices on this page mark the record changed as they are made.
    BindCheckBox(m_enable, m_profile, *FindSettingRow(&Settings::desktopCalls), MarkChanged::Yes);
    BindCheckBox(m_autoStart, m_profile, *FindSettingRow(&Settings::desktopAutoStart), MarkChanged::Yes);
    BindCheckBox(m_wholeOutput, m_profile, *FindSettingRow(&Settings::desktopWholeOutput), MarkChanged::Yes);
    // Filled with no devices for now, so Default and any stored device are shown before the server
    // answers.
    Fill(m_inputs, {}, m_profile.desktopInput);
    Fill(m_outputs, {}, m_profile.desktopOutput);
    m_group->setEnabled(false);

    // Set before valueChanged is connected, so showing the stored value does not mark the settings
    // changed.
    m_minimum->setValue(m_profile.desktopMinimumSeconds);
    FillPrograms();

    connect(m_enable, &QCheckBox::toggled, this, &DesktopSettingsPage::UpdateEnabled);
    connect(m_minimum, &QSpinBox::valueChanged, this, [this](int seconds) {
        m_profile.desktopMinimumSeconds = seconds;
        m_profile.SetChanged();
    });
    connect(m_programs, &QListWidget::itemChanged, this, &DesktopSettingsPage::OnProgramTicked);
    // activated comes only from the user's choice, not from Fill's setCurrentIndex, so refilling a
    // box never writes the settings.
    connect(m_inputs, &QComboBox::activated, this, [this] {
        m_profile.desktopInput = m_inputs->currentData().toString();
        m_profile.SetChanged();
    });
    connect(m_outputs, &QComboBox::activated, this, [this] {
        m_profile.desktopOutput = m_outputs->currentData().toString();
        m_profile.SetChanged();
    });
    m_devices.Query([this](const PulseDeviceAnswer& answer) { OnAnswer(answer); });
}

DesktopSettingsPage::~DesktopSettingsPage() = default;

void DesktopSettingsPage::Fill(QComboBox* box, const QVector<PulseDevice>& devices, const QString& chosen)
{
    box->clear();
    // The Default entry carries an empty name as its data, so an empty stored choice selects it.
    box->addItem(QString::fromLatin1(kDesktopDefaultDevice), QString());
    for (const PulseDevice& device : devices)
        box->addItem(device.description.isEmpty() ? device.name : device.description, device.name);
    // A chosen device that is not plugged in now stays chosen, under its name.
    if (!chosen.isEmpty() && box->findData(chosen) < 0)
        box->addItem(chosen, chosen);
    // A stored device not in the list has just been appended under its own name, so it is found
    // and selected. If no entry matches, the max falls back to Default at index 0.
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

void DesktopSettingsPage::FillPrograms()
{
    // Blocked so that setting the check states does not reach OnProgramTicked and rewrite the
    // settings.
    const QSignalBlocker quiet(m_programs);
    m_programs->clear();
    const auto choices = DesktopProgramChoices::FromText(m_profile.desktopPrograms);
    for (const DesktopProgramChoices::Program& program : choices.Programs()) {
        auto* item = new QListWidgetItem(program.name, m_programs);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(program.automatic ? Qt::Checked : Qt::Unchecked);
    }
    // A single inert row then says that no programs are listed. Because it lacks the checkable
    // flag, OnProgramTicked ignores it.
    if (choices.Programs().empty()) {
        auto* none = new QListWidgetItem(QString::fromLatin1(kTextDesktopNoPrograms), m_programs);
        none->setFlags(Qt::NoItemFlags);
    }
}

void DesktopSettingsPage::OnProgramTicked(QListWidgetItem* item)
{
    if (!(item->flags() & Qt::ItemIsUserCheckable))
        return;
    // The stored text is parsed again on every tick, so the change applies to the current list,
    // matched by the row's text.
    auto choices = DesktopProgramChoices::FromText(m_profile.desktopPrograms);
    choices.SetAutomatic(item->text(), item->checkState() == Qt::Checked);
    m_profile.desktopPrograms = choices.ToText();
    m_profile.SetChanged();
}

void DesktopSettingsPage::OnAnswer(const PulseDeviceAnswer& answer)
{
    // The page counts as answered even when the server is unreachable. In that case the note gives
    // the reason and the group stays disabled.
    m_answered = true;
    m_reachable = answer.reachable;
    m_note->setText(QString::fromLatin1(answer.reachable ? kTextDesktopAbout : kTextDesktopNoServer));
    if (answer.reachable) {
        Fill(m_inputs, answer.inputs, m_profile.desktopInput);
        Fill(m_outputs, answer.outputs, m_profile.desktopOutput);
    }
    m_group->setEnabled(answer.reachable);
    UpdateEnabled();
}

void DesktopSettingsPage::UpdateEnabled()
{
    // Both conditions are needed: a ticked enable box on an unreachable server still leaves the
    // inner controls off.
    const bool on = m_reachable && m_enable->isChecked();
    m_autoStart->setEnabled(on);
    m_inputs->setEnabled(on);
    m_outputs->setEnabled(on);
    m_wholeOutput->setEnabled(on);
    m_minimum->setEnabled(on);
    m_programsLabel->setEnabled(on);
    m_programs->setEnabled(on);
}
