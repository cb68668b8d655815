#pragma once
// Options page "Desktop Calls": calls of other voice programs recorded through the desktop's
// sound server: on/off, automatic start, the microphone and speakers listed from the server
// (with "Default"), and whether the remote side is everything the speakers play instead of the
// call program's own playback. The list is asked of the server when the page is made; until it answers,
// and for good when there is no server, the group is disabled and says why. Below, the shortest
// automatic recording kept and the programs seen using the microphone, each ticked when it
// starts a recording by itself.
#include <QString>

#include "desktop/PulseDeviceList.h"
#include "options/OptionsPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QSpinBox;

class DesktopSettingsPage : public OptionsPage {
public:
    explicit DesktopSettingsPage(Settings& profile, QWidget* parent = nullptr, int queryMs = kDesktopQueryMs);
    ~DesktopSettingsPage() override;

    // The server has answered (or was found missing).
    bool Answered() const { return m_answered; }
    QGroupBox* Group() const { return m_group; }
    QLabel* Note() const { return m_note; }
    QCheckBox* Enable() const { return m_enable; }
    QCheckBox* AutoStart() const { return m_autoStart; }
    QComboBox* Inputs() const { return m_inputs; }
    QComboBox* Outputs() const { return m_outputs; }
    QCheckBox* WholeOutput() const { return m_wholeOutput; }
    QSpinBox* Minimum() const { return m_minimum; }
    // One checkable row a program, in the order first seen.
    QListWidget* Programs() const { return m_programs; }

private:
    void OnAnswer(const PulseDeviceAnswer& answer);
    static void Fill(QComboBox* box, const QVector<PulseDevice>& devices, const QString& chosen);
    void UpdateEnabled();
    void FillPrograms();
    void OnProgramTicked(QListWidgetItem* item);

    PulseDeviceList m_devices;
    bool m_answered = false;
    bool m_reachable = false;
    QGroupBox* m_group;
    QLabel* m_note;
    QCheckBox* m_enable;
    QCheckBox* m_autoStart;
    QComboBox* m_inputs;
    QComboBox* m_outputs;
    QCheckBox* m_wholeOutput;
    QSpinBox* m_minimum;
    QLabel* m_programsLabel;
    QListWidget* m_programs;
};
