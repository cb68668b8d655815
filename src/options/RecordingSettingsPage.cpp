/*
 * Builds the Call Recording page: two radio groups bound to settings rows, and a folder line edit
 * backed by m_folder. Browse asks a replaceable folder browser for a folder and stores it in the
 * record. Open checks the folder shown in the line edit and hands it to the desktop's URL opener,
 * reporting each failure in a warning box.
 */
#include "options/RecordingSettingsPage.h"

#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include "platform/MessageBox.h"
#include "platform/OpenUrl.h"
#include "options/SettingControls.h"
#include "settings/Settings.h"
#include "settings/SettingsConstants.h"
#include "ui_RecordingSettingsPage.h"

namespace {

QString DesktopFolderBrowser(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

RecordingSettingsPage::FolderBrowser& Browser()
{
    // This function-local static is created on first use and shared by every page, so
    // SetFolderBrowser affects existing pages as well as new ones.
    static RecordingSettingsPage::FolderBrowser browser = DesktopFolderBrowser;
    return browser;
}

} // namespace

void RecordingSettingsPage::SetFolderBrowser(FolderBrowser browser)
{
    // An empty function is never stored: nullptr falls back to the desktop dialog, so Browser()
    // can always be called.
    Browser() = browser ? std::move(browser) : FolderBrowser(DesktopFolderBrowser);
}

RecordingSettingsPage::RecordingSettingsPage(Settings& profile, QWidget* parent)
    : OptionsPage(profile, parent),
      m_ui(std::make_unique<Ui::RecordingSettingsPage>())
{
    m_ui->setupUi(this);
    // Manual is index 0 and Automatic is index 1, so a stored false checks Manual.
    BindRadioButtons({m_ui->manual, m_ui->automatic}, m_profile, *FindSettingRow(&Settings::recordAutomatically));
    // Both, Own, Remote; a hand-written value checks no button.
    BindRadioButtons({m_ui->bothSides, m_ui->mySide, m_ui->remoteSide}, m_profile,
                     *FindSettingRow(&Settings::recordSide));
    // m_folder starts from the record; Browse starts its dialog there and keeps it when the dialog
    // is cancelled.
    m_folder = m_profile.recordingFolder;
    m_ui->folder->setText(m_folder);
    // Putting the cursor at 0 shows the start of a long path rather than its end.
    m_ui->folder->setCursorPosition(0);

    connect(m_ui->open, &QPushButton::clicked, this, &RecordingSettingsPage::OnOpen);
    connect(m_ui->browse, &QPushButton::clicked, this, &RecordingSettingsPage::OnBrowse);
}

RecordingSettingsPage::~RecordingSettingsPage() = default;

void RecordingSettingsPage::OnOpen()
{
    const QString folder = m_ui->folder->text();
    // The file manager would report a missing folder itself; the desktop's opener does not.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        ShowMessageBox(nullptr, QStringLiteral("The folder \"%1\" cannot be found.").arg(folder),
                       QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    if (!OpenUrl(QUrl::fromLocalFile(folder).toString()))
        ShowMessageBox(nullptr,
                       QStringLiteral("No file manager could be started to open the folder \"%1\".").arg(folder),
                       QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
}

void RecordingSettingsPage::OnBrowse()
{
    const QString chosen = Browser()(this, QStringLiteral("Select recording folder"), m_folder);
    // A cancelled browser returns an empty string, which leaves m_folder unchanged. The record and
    // the line edit are still rewritten from m_folder, which also replaces any text typed into the
    // box.
    if (!chosen.isEmpty())
        m_folder = QDir::fromNativeSeparators(chosen);
    m_profile.recordingFolder = m_folder;
    m_ui->folder->setText(m_folder);
    m_ui->folder->setCursorPosition(0);
}
