/*
 * Builds the options dialog: a tab bar above a stacked widget that holds the five pages, with
 * Apply and Cancel below. A tab change drives the stack through ShowPage, and the keyboard
 * shortcuts only move the tab bar, which then shows the page. The constructor snapshots every
 * settings row before reloading the record, and the pages then edit the record in place. OnApply
 * syncs the autostart entry and saves, while reject writes the snapshot back so that a cancel
 * undoes every edit.
 */
#include "options/OptionsDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "settings/AutoStart.h"
#include "options/AdvancedSettingsPage.h"
#include "options/ChatReplySettingsPage.h"
#include "options/DesktopSettingsPage.h"
#include "options/GeneralSettingsPage.h"
#include "options/RecordingSettingsPage.h"
#include "settings/Settings.h"
#include "ui/Resources.h"

namespace {
// There is one text per page, in the same order as m_pages, so a tab index is also a stack index.
constexpr const char* kTabTexts[kOptionsPageCount] = {"General", "Call Recording", "MP3 Quality", "Chat Reply",
                                                      "Desktop Calls"};
// The pages are at least this big; they grow with their texts (a larger desktop font).
constexpr int kPageWidth = 400;
constexpr int kPageHeight = 270;
} // namespace

OptionsDialog::OptionsDialog(Settings& profile, QWidget* parent) : QDialog(parent), m_profile(&profile)
{
    // The object name is the dialog id written in decimal.
    setObjectName(QString::number(IDD_OPTIONS));
    setWindowTitle(QStringLiteral("Options"));
    setWindowIcon(ui::LoadAppIcon());

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QString::number(IDC_OPTIONS_TAB));
    m_tabs->setExpanding(false);
    for (const char* text : kTabTexts)
        m_tabs->addTab(QString::fromLatin1(text));
    layout->addWidget(m_tabs);

    // What a cancel puts back: every value of the record as the dialog found it.
    for (const SettingRow& row : SettingRows())
        m_opened.push_back({&row, row.Number(*m_profile), row.Text(*m_profile)});
    // The pages read the record as it is stored, not as other windows left it in memory.
    m_profile->Load();

    m_stack = new QStackedWidget(this);
    m_stack->setMinimumSize(kPageWidth, kPageHeight);
    // The pages are created after Load, so each one reads the reloaded values. Their order must
    // match kTabTexts.
    m_pages = {new GeneralSettingsPage(*m_profile, m_stack), new RecordingSettingsPage(*m_profile, m_stack),
               new AdvancedSettingsPage(*m_profile, m_stack), new ChatReplySettingsPage(*m_profile, m_stack),
               new DesktopSettingsPage(*m_profile, m_stack)};
    for (OptionsPage* page : m_pages)
        m_stack->addWidget(page);
    layout->addWidget(m_stack);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_apply->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // With a fixed size constraint the dialog takes its layout's size hint. Pages whose texts need
    // more than 400 by 270 make the dialog bigger, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_tabs, &QTabBar::currentChanged, this, &OptionsDialog::ShowPage);
    // Ctrl+Tab and Ctrl+Shift+Tab (or Ctrl+Page Down and Up) go to the next and the previous page,
    // round, wherever the focus is.
    auto step = [this](int by) {
        // Adding kOptionsPageCount before the modulo keeps the index non-negative. From page 0 a
        // step of -1 gives (0 - 1 + 5) % 5 = 4, the last page, and from page 4 a step of 1 gives
        // 0.
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + by + kOptionsPageCount) % kOptionsPageCount);
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(1); });
    // Ctrl+Shift+Tab is registered both with Key_Backtab and with Key_Tab, so either key code
    // steps back.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
          QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(-1); });
    connect(m_apply, &QPushButton::clicked, this, &OptionsDialog::OnApply);
    // Cancel goes through the reject override, so it restores the snapshot just as Escape and the
    // close box do.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The tab bar is already at index 0 before currentChanged is connected, so the first page has
    // to be shown by hand.
    ShowPage(0);
}

OptionsDialog::~OptionsDialog() = default;

int OptionsDialog::CurrentPage() const
{
    // The stacked widget hides every page but its current one, so the first page not hidden is the
    // one shown. The result is -1 when none qualifies.
    for (int i = 0; i < kOptionsPageCount; ++i)
        if (!m_pages[std::size_t(i)]->isHidden())
            return i;
    return -1;
}

void OptionsDialog::ShowPage(int index)
{
    // Out-of-range indexes, such as the -1 a tab bar reports when it has no current tab, are
    // ignored.
    if (index >= 0 && index < kOptionsPageCount)
        m_stack->setCurrentIndex(index);
}

void OptionsDialog::OnApply()
{
    // The autostart entry follows the startAtLogon value the General page left in memory.
    if (m_profile->startAtLogon)
        EnableAutoStart();
    else
        DisableAutoStart();
    // The record is marked changed before Save, whether or not a page has marked it.
    m_profile->SetChanged();
    m_profile->Save();
    // accept closes the dialog without going through reject, so the edits stay.
    accept();
}

void OptionsDialog::reject()
{
    // Each row is put back according to its stored form: text rows from the saved string, all
    // other rows from the saved number.
    for (const OpenedValue& value : m_opened) {
        if (value.row->Form() == StoredForm::Text)
            value.row->SetText(*m_profile, value.text);
        else
            value.row->SetNumber(*m_profile, value.number);
    }
    QDialog::reject();
}
