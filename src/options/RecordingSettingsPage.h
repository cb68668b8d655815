#pragma once
// Options page "Call Recording": automatic or manual recording, the sides recorded and the
// recording folder with "Open" and "Browse".
#include <QString>

#include <functional>
#include <memory>

#include "options/OptionsPage.h"

namespace Ui {
class RecordingSettingsPage;
}

class RecordingSettingsPage : public OptionsPage {
    Q_OBJECT
public:
    // Asks the user for a folder (title, starting folder); empty when cancelled.
    using FolderBrowser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

    RecordingSettingsPage(Settings& profile, QWidget* parent = nullptr);
    ~RecordingSettingsPage() override;

    // Replaces the folder browser (tests); nullptr restores the desktop's folder dialog.
    static void SetFolderBrowser(FolderBrowser browser);

    void OnOpen();
    void OnBrowse();

private:
    std::unique_ptr<Ui::RecordingSettingsPage> m_ui;
    QString m_folder;
};
