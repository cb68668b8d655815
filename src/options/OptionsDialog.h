#pragma once
// The options dialog: five pages under a tab bar, each editing the shared settings record in
// place, so the rest of the program sees a change at once. Opening it reloads the record from
// the registry; Apply writes the start-at-logon entry, saves and closes; Cancel, Escape and the
// close box put every value back as it was when the dialog opened, so nothing cancelled is used
// or saved.
#include <QDialog>

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class Settings;
struct SettingRow;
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
    // Cancel, Escape, the close box and a quit request: every value back as it was.
    void reject() override;

private:
    void ShowPage(int index);

    // One value as the dialog found it.
    struct OpenedValue {
        const SettingRow* row;
        std::uint32_t number;
        QString text;
    };
    std::vector<OpenedValue> m_opened;

    Settings* m_profile;
    QTabBar* m_tabs;
    QStackedWidget* m_stack;
    std::array<OptionsPage*, kOptionsPageCount> m_pages{};
    QPushButton* m_apply;
    QPushButton* m_cancel;
};
