#pragma once
// HistoryWindow: the history window. A captionless, resizable window with a title strip, the
// history tree (HistoryTree) and a player bar (Play or Pause, Stop, position, speaker, volume).
// From a recording's row the user plays it, calls the partner back or opens a chat with them,
// shows the file in the file manager or deletes it. The main window creates it hidden at start-up
// and shows or hides it; its close button only hides it.
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "historywindow/HistoryFilter.h"
#include "historywindow/HistoryModel.h"
#include "historywindow/HistoryPlayer.h"
#include "history/HistoryIndex.h"
#include "history/HistoryRecord.h"
#include "historywindow/HistoryWindowConstants.h"
#include "historywindow/HistoryTree.h"
#include "ui/BackgroundDrag.h"

class Settings;
class HistoryStore;
class QLabel;
class BitmapButton;
class QLineEdit;
class QMenu;
class QSizeGrip;
class QSlider;

// What tests and the main window may choose about the window's parts. The main window hands in
// the link's contact list and its call and chat commands.
struct HistoryWindowOptions {
    std::function<qint64()> clock; // now, in seconds; null: the system clock
    int playbackTimerMs = kPlaybackTimerMs;
    std::function<QString(const QString&)> displayNames; // of call partners; null: as stored
    std::function<void(const QString&)> placeCall;       // Call; null: nothing
    std::function<void(const QString&)> openChat;        // Send IM; null: nothing
};

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // The window shows store's records and keeps its place in profile; both outlive it.
    HistoryWindow(HistoryStore& store, Settings& profile, QWidget* parent = nullptr,
                  const HistoryWindowOptions& options = {});
    ~HistoryWindow() override;

    // The tree: the root and today's row, one record under its day, the counts.
    void InitTree();
    // A finished recording; its row, or none while a search hides it.
    QModelIndex AddRecord(const HistoryRecord& record);
    // Every record of the store, in its order, with the tree built once at the end.
    void LoadRecords(HistoryStore& store);
    // While the store is still reading the file the tree says "Loading…", the search waits, and
    // records added meanwhile come with LoadRecords.
    void SetLoading(bool loading);
    bool IsLoading() const { return m_loading; }
    void Recount();
    QModelIndex FindDayRow(qint64 time) const;
    const HistoryIndex& Index() const { return m_index; }
    HistoryModel* Model() const { return m_model; }

    // The search field: typing filters the tree live; Escape clears it.
    QLineEdit* SearchField() const { return m_search; }
    void SetSearchText(const QString& text);

    // In (true) or out of the top-most band, keeping place and size.
    void SetTopMost(bool topMost);

    // Playback (the Play and Stop buttons, timer 100, the sliders).
    void OnPlay();
    void OnStop();
    void OnPlaybackTimer();
    void OnPlaybackFailed(const QString& why);
    void OnPositionReleased();
    void OnVolumeChanged();

    // Shows the file in the desktop's file manager; when none answers, opens its folder.
    void ShowInFolder(const QString& file);

    // The context menu is shown at the cursor and returns the chosen command; tests choose
    // instead (they get the menu as built and return a command id, or 0).
    using MenuChooser = std::function<int(QMenu& menu)>;
    void SetMenuChooser(MenuChooser chooser) { m_menuChooser = std::move(chooser); }

    // Parts and state, for the main window and tests.
    HistoryTree* Tree() const { return m_tree; }
    QModelIndex Root() const { return m_model->RootRow(); }
    const HistoryCounters& Counters() const { return m_counters; }
    PlaybackState State() const { return m_state; }
    HistoryPlayer& Player() { return m_player; }
    const HistoryIndex::Item* PlayingRecord() const { return m_playing; }
    QWidget* Control(int id) const;
    QTimer& PlaybackTimer() { return m_timer; }
    // The bitmap Play shows now: ui::IDB_PLAY or ui::IDB_PAUSE.
    int PlayBitmap() const { return m_playBitmap; }

signals:
    // The file manager was asked (true) or the folder was opened instead (false).
    void ShowInFolderDone(bool fileManager);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Requests about a record row: the tree's buttons, its context menu and the menu's
    // commands. Each is queued (it runs once the click's own handling is over) and acts only
    // on a row that is still in the tree by then.
    using RowRequest = void (HistoryWindow::*)(const QPersistentModelIndex& row);
    void QueueRequest(RowRequest request, const QModelIndex& row);
    void OnDeleteRequest(const QPersistentModelIndex& row);
    void OnShowInFolderRequest(const QPersistentModelIndex& row);
    void OnPlayRequest(const QPersistentModelIndex& row);
    void OnContextMenuRequest(const QPersistentModelIndex& row);

    void CreateControls();
    void ApplyLayout();
    int TitleHeight() const;
    void RestorePosition();
    void SaveOnDestroy();
    void OnSelectionChanged();
    void OnTreeRightClick(const QPoint& pos);
    void SetPlayBitmap(int id);
    // The record of the row a queued request names, or null when that row is gone.
    HistoryIndex::Item* RequestRecord(const QPersistentModelIndex& row) const;
    bool SelectedIsRecord() const;
    void RemoveRecord(HistoryIndex::Item* record);
    void UpdateCounters();
    void OnSearchChanged(const QString& text);
    qint64 Now() const;

    HistoryWindowOptions m_options;
    HistoryPlayer m_player;
    BitmapButton* m_close = nullptr;
    HistoryTree* m_tree = nullptr;
    PlaybackState m_state = PlaybackIdle;
    HistoryIndex::Item* m_playing = nullptr;
    HistoryCounters m_counters;
    HistoryIndex m_index;
    HistoryFilter m_filter{m_index};
    HistoryModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_loadingLabel = nullptr;
    bool m_loading = false;
    HistoryStore* m_store;
    Settings* m_profile;
    BitmapButton* m_speaker = nullptr;
    BitmapButton* m_stop = nullptr;
    BitmapButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QSlider* m_volume = nullptr;
    QWidget* m_playerParent = nullptr;
    QSizeGrip* m_grip = nullptr;
    QPixmap m_title;
    QPixmap m_playLooks[2][2]; // [play, pause][normal, hover]
    QPixmap m_stopHover;
    int m_playBitmap = 0;
    QTimer m_timer;
    MenuChooser m_menuChooser;
    ui::BackgroundDrag m_drag;
    bool m_destroyed = false;
};
