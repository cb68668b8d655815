#include "options/DesktopSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "options/SettingControls.h"
#include "settings/Settings.h"
#include "settings/SettingsConstants.h"

DesktopSettingsPage::DesktopSettingsPage(Settings& profile, QWidget* parent, int queryMs)
    : OptionsPage(profile, parent),
      m_devices(queryMs)
{
    auto* page = new QVBoxLayout(this);
    m_group = new QGroupBox(QString::fromLatin1(kTextDesktopGroup), this);
    page->addWidget(m_group);
    page->addStretch(1);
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
        box->setMinimumContentsLength(20);
    }
    form->addRow(QString::fromLatin1(kTextDesktopInput), m_inputs);
    form->addRow(QString::fromLatin1(kTextDesktopOutput), m_outputs);
    layout->addLayout(form);

    // The choices on this page mark the record changed as they are made.
    BindCheckBox(m_enable, m_profile, *FindSettingRow(&Settings::desktopCalls), MarkChanged::Yes);
    BindCheckBox(m_autoStart, m_profile, *FindSettingRow(&Settings::desktopAutoStart), MarkChanged::Yes);
    Fill(m_inputs, {}, m_profile.desktopInput);
    Fill(m_outputs, {}, m_profile.desktopOutput);
    m_group->setEnabled(false);

    connect(m_enable, &QCheckBox::toggled, this, &DesktopSettingsPage::UpdateEnabled);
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
    box->addItem(QString::fromLatin1(kDesktopDefaultDevice), QString());
    for (const PulseDevice& device : devices)
        box->addItem(device.description.isEmpty() ? device.name : device.description, device.name);
    // A chosen device that is not plugged in now stays chosen, under its name.
    if (!chosen.isEmpty() && box->findData(chosen) < 0)
        box->addItem(chosen, chosen);
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

void DesktopSettingsPage::OnAnswer(const PulseDeviceAnswer& answer)
{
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
    const bool on = m_reachable && m_enable->isChecked();
    m_autoStart->setEnabled(on);
    m_inputs->setEnabled(on);
    m_outputs->setEnabled(on);
}
