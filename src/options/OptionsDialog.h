#pragma once
// The options dialog: five pages under a tab bar, each editing the shared settings record in
// place. Opening it reloads the record from the registry (dropping changes not yet saved);
// Apply writes the start-at-logon entry, saves and closes; Cancel closes and leaves the
// in-memory changes to the next save.
#include <QDialog>

#include <array>

class Settings;
class OptionsPage;
class QPushButton;
class QStackedWidget;
class QTabBar;

constexpr int IDD_OPTIONS = 142;
constexpr int IDC_OPTIONS_TAB = 1020;
constexpr int kOptionsPageCount = 5;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // The pages edit profile, which outlives the dialog.
    explicit OptionsDialog(Settings& profile, QWidget* parent = nullptr);
    ~OptionsDialog() override;

    QTabBar* Tabs() const { return m_tabs; }
    OptionsPage* Page(int index) const { return m_pages.at(std::size_t(index)); }
    // The page shown now.
    int CurrentPage() const;
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }

    void OnApply();

private:
    void ShowPage(int index);

    Settings* m_profile;
    QTabBar* m_tabs;
    QStackedWidget* m_stack;
    std::array<OptionsPage*, kOptionsPageCount> m_pages{};
    QPushButton* m_apply;
    QPushButton* m_cancel;
};
