/*
 * A frameless, non-modal history window: a HistoryTree over a HistoryModel built from the window's
 * index and filter, a search field in the title strip, and a player bar with Play, Stop, a
 * position slider and volume. The tree's delete, show-in-folder and play signals, and right
 * clicks, are queued as requests that hold persistent indexes. Each handler checks its row again
 * through RequestRecord after any menu or message box, because those run their own event loops.
 * Record changes update the index, filter and model together, then UpdateCounters refreshes
 * m_counters, which the tree reads through a pointer. Playback moves between playing, paused and
 * stopped through OnPlay, OnStop and a timer; reaching the end marks the record played in the
 * store and the index.
 */
#include "historywindow/HistoryWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QSizeGrip>
#include <QSlider>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "history/HistoryLog.h"
#include "history/HistoryStore.h"
#include "platform/MessageBox.h"
#include "platform/ShowInFolder.h"
#include "settings/Settings.h"
#include "ui/BitmapButton.h"
#include "ui/Resources.h"

namespace {

// The hover look of a player button: the same picture, lighter.
QPixmap Lighter(const QPixmap& src)
{
    // A null pixmap is returned unchanged, so a missing bitmap also gives a null hover look.
    if (src.isNull())
        return src;
    QPixmap out = src;
    QPainter p(&out);
    // SourceAtop keeps the picture's alpha: the white wash lands only on pixels already there, and
    // transparent corners stay transparent. Alpha 60 moves each opaque pixel about a quarter of
    // the way toward white.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), QColor(255, 255, 255, 60));
    return out;
}

} // namespace

// The order matters: controls exist before bitmaps are set on them, and the profile is loaded
// before RestorePosition reads the saved geometry.
HistoryWindow::HistoryWindow(HistoryStore& store, Settings& profile, QWidget* parent,
                             const HistoryWindowOptions& options)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      m_options(options),
      m_store(&store),
      m_profile(&profile)
{
    setWindowTitle(QString::fromLatin1(kTitleText));
    // Closing only hides the window; the object lives on until its owner destroys it, and the
    // destructor then saves its position.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    resize(kHistoryDefaultSize);
    // Shrinking below this is refused.
    setMinimumSize(kHistoryMinSize);
    // This must come before the bitmap calls below, which use m_close, m_play, m_stop and
    // m_speaker.
    CreateControls();

    // Bitmaps: title strip, close button, Play, Stop and the speaker picture.
    m_title = ui::LoadBitmap(ui::IDB_HISTORY_TITLE);
    m_close->SetBitmaps(ui::IDB_HIDE_NORMAL, ui::IDB_HIDE_HOVER, ui::IDB_HIDE_PRESSED);
    // m_playLooks[look][0] is the normal picture and [1] the hover picture; look 0 is Play and 1
    // is Pause, the same indexing SetPlayBitmap uses.
    m_playLooks[0][0] = ui::LoadBitmap(ui::IDB_PLAY);
    m_playLooks[1][0] = ui::LoadBitmap(ui::IDB_PAUSE);
    for (auto& look : m_playLooks)
        look[1] = Lighter(look[0]);
    // This runs after the loop because SetPlayBitmap reads both the normal and hover entries.
    SetPlayBitmap(ui::IDB_PLAY);
    const QPixmap stop = ui::LoadBitmap(ui::IDB_PLAYER_STOP);
    m_stop->SetBitmaps(stop, Lighter(stop));
    m_speaker->SetBitmaps(ui::IDB_SPEAKER);

    // Nothing to play or stop yet.
    m_play->setEnabled(false);
    m_stop->setEnabled(false);

    // The player, at full volume.
    m_player.SetParentWindow(m_playerParent);
    // This is only a starting value: OnPlay sets the volume from the slider times kVolumeFactor
    // before and after opening each file.
    m_player.SetVolume(kMediaVolumeMax);
    connect(&m_player, &HistoryPlayer::failed, this, &HistoryWindow::OnPlaybackFailed);
    m_volume->setRange(0, kVolumeSliderMax);
    m_volume->setValue(kVolumeSliderMax);
    // Every later m_timer.start call passes this same interval.
    m_timer.setInterval(m_options.playbackTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &HistoryWindow::OnPlaybackTimer);

    // The store and the tree.
    InitTree();

    // The settings and the saved position.
    m_profile->Load();
    RestorePosition();
}

HistoryWindow::~HistoryWindow()
{
    // No queued request reaches a half-destroyed window.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // SaveOnDestroy is guarded by m_destroyed, so an earlier call makes this one do nothing.
    SaveOnDestroy();
}

void HistoryWindow::CreateControls()
{
    // Each button's object name is its control id in decimal; Control maps the same ids back to
    // the widgets.
    auto button = [this](int id) {
        auto* b = new BitmapButton(this);
        b->setObjectName(QString::number(id));
        return b;
    };
    m_close = button(IDC_HISTORY_CLOSE);
    m_close->SetTooltipText(QStringLiteral("Hide"));
    m_play = button(IDC_PLAY);
    m_stop = button(IDC_STOP);
    m_speaker = button(IDC_SPEAKER);

    m_tree = new HistoryTree(this);
    m_tree->setObjectName(QString::number(IDC_HISTORY_TREE));
    // The model is given the window's m_index and m_filter; the tree gets a pointer to m_counters,
    // which UpdateCounters overwrites in place.
    m_model = new HistoryModel(m_index, m_filter, this);
    m_tree->SetHistoryModel(m_model);
    m_tree->SetCounters(&m_counters);
    // Requests are queued, not handled inline: the handler runs after the tree's mouse or key
    // event has returned, and it may open a message box or delete the very row that was clicked.
    connect(m_tree, &HistoryTree::deleteRequested, this,
            [this](const QModelIndex& row) { QueueRequest(&HistoryWindow::OnDeleteRequest, row); });
    connect(m_tree, &HistoryTree::showInFolderRequested, this,
            [this](const QModelIndex& row) { QueueRequest(&HistoryWindow::OnShowInFolderRequest, row); });
    connect(m_tree, &HistoryTree::playRequested, this,
            [this](const QModelIndex& row) { QueueRequest(&HistoryWindow::OnPlayRequest, row); });

    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QString::number(IDC_POSITION));
    m_position->setTickPosition(QSlider::NoTicks);
    // The range stays 0..0, so the slider cannot move, until OnPlay sets it from the media length.
    m_position->setRange(0, 0);
    m_position->setFocusPolicy(Qt::NoFocus);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QString::number(IDC_VOLUME));
    m_volume->setTickPosition(QSlider::NoTicks);
    m_volume->setFocusPolicy(Qt::NoFocus);
    m_volume->setPageStep(1);

    m_playerParent = new QWidget(this);
    m_playerParent->setObjectName(QString::number(IDC_PLAYER_PARENT));
    // A hidden, fixed-size child that the player is handed as its parent window.
    m_playerParent->setGeometry(168, 271, 12, 13);
    m_playerParent->hide();

    m_grip = new QSizeGrip(this);

    // The search field sits in the title strip, drawn flat to match it.
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QString::fromLatin1(kSearchPlaceholder));
    m_search->setClearButtonEnabled(true);
    m_search->setFrame(false);
    // The desktop's colours, light or dark.
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: palette(base); color: palette(text); border: 1px solid palette(mid);"
                       " border-radius: 3px; padding: 0px 3px; }"
                       "QLineEdit:focus { border-color: palette(highlight); }"));
    // The filter catches Escape, which would otherwise reach reject and hide the window.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &HistoryWindow::OnSearchChanged);
    // Ctrl+F goes to the search, its text selected to be typed over.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    setTabOrder(m_search, m_tree);

    connect(m_close, &QAbstractButton::clicked, this, [this] { hide(); });
    connect(m_play, &QAbstractButton::clicked, this, &HistoryWindow::OnPlay);
    connect(m_stop, &QAbstractButton::clicked, this, &HistoryWindow::OnStop);
    connect(m_position, &QSlider::sliderReleased, this, &HistoryWindow::OnPositionReleased);
    // A click on the groove moves the slider a page without a drag: seek once it has moved.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
            QTimer::singleShot(0, this, &HistoryWindow::OnPositionReleased);
    });
    connect(m_volume, &QSlider::valueChanged, this, &HistoryWindow::OnVolumeChanged);
    // Both signals go to one handler because the Play button depends on the current index as well
    // as on the selection.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HistoryWindow::OnSelectionChanged);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &HistoryWindow::OnSelectionChanged);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &HistoryWindow::OnTreeRightClick);
}

// An unknown id gives nullptr; the search field and size grip have no id here.
QWidget* HistoryWindow::Control(int id) const
{
    switch (id) {
    case IDC_HISTORY_CLOSE:
        return m_close;
    case IDC_HISTORY_TREE:
        return m_tree;
    case IDC_PLAY:
        return m_play;
    case IDC_STOP:
        return m_stop;
    case IDC_POSITION:
        return m_position;
    case IDC_VOLUME:
        return m_volume;
    case IDC_SPEAKER:
        return m_speaker;
    case IDC_PLAYER_PARENT:
        return m_playerParent;
    default:
        return nullptr;
    }
}

// With no clock in the options, this is the wall clock in seconds since 1970, the same unit the
// tree's Clock uses.
qint64 HistoryWindow::Now() const { return m_options.clock ? m_options.clock() : QDateTime::currentSecsSinceEpoch(); }

// The saved text is "left,top,right,bottom". For example, "10,20,500,400" moves the window to
// (10,20); its size stays the default. strtol reads leading digits, so "12px" gives 12 and "abc"
// gives 0. A negative value among the first four stops with no move, and fewer than three
// non-empty pieces leave the position alone.
void HistoryWindow::RestorePosition()
{
    const QStringList pieces = m_profile->historyWindowGeometry.split(u',', Qt::SkipEmptyParts);
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < pieces.size(); ++i) {
        v[i] = static_cast<int>(std::strtol(pieces[i].trimmed().toLatin1().constData(), nullptr, 10));
        if (v[i] < 0)
            return;
    }
    if (pieces.size() >= 3)
        move(v[0], v[1]);
}

// Runs once: it stops the timer, cuts the tree's signals, saves the frame geometry and closes the
// player.
void HistoryWindow::SaveOnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_timer.stop();
    // The tree empties itself as it goes; its signals no longer concern this window.
    disconnect(m_tree, nullptr, this, nullptr);
    // The position, as left, top, right, bottom.
    Settings* profile = m_profile;
    const QRect r = frameGeometry();
    // right and bottom are x+width and y+height, one past the last pixel; for example x=100 and
    // width=400 are saved as 100 and 500.
    profile->historyWindowGeometry =
        QString::asprintf("%d,%d,%d,%d", r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    profile->SetChanged();
    profile->Save();
    // m_playing is cleared first, so no later end of media marks a record played.
    m_playing = nullptr;
    m_player.Stop();
    m_player.Close();
}

// When a native window already exists, changing the flag recreates and hides it. So the geometry
// is kept and reapplied, and the window is shown again if it was visible. Before that, setting the
// flag is enough.
void HistoryWindow::SetTopMost(bool topMost)
{
    if (testAttribute(Qt::WA_WState_Created) && windowHandle()) {
        const bool visible = isVisible();
        const QRect g = geometry();
        setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
        setGeometry(g);
        if (visible)
            show(); // a changed window flag hides the window
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    }
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in a search field that holds text clears it; an empty one lets the window hide.
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
        m_search->clear();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void HistoryWindow::reject()
{
    // Escape only hides the window, as the close button does.
    hide();
}

// ---------------------------------------------------------------------------------------------
// The tree

void HistoryWindow::InitTree()
{
    m_tree->BuildImageLists();
    m_tree->SetClock([this] { return Now(); });
    // The resolver holds a copy of displayNames and returns the name unchanged when none is set.
    // One resolver serves the tree, index and filter, so the names shown and the names searched
    // agree.
    auto resolver = [names = m_options.displayNames](const QString& name) { return names ? names(name) : name; };
    m_tree->SetNameResolver(resolver);
    m_index.SetNameResolver(resolver);
    m_filter.SetNameResolver(resolver);
    m_index.Reset(Now());
    m_filter.Reset();
    // m_playing points at an index item, so it is cleared whenever the index is reset or reloaded.
    m_playing = nullptr;
    // As in OnSearchChanged, the rebuild opens every day shown.
    m_model->Rebuild(true);
    UpdateCounters();
}

// The label is made once, as a child of the tree's viewport, and is resized to cover the viewport
// on every call. The search field is disabled while loading, and AddRecord ignores records until
// loading ends.
void HistoryWindow::SetLoading(bool loading)
{
    m_loading = loading;
    if (loading && !m_loadingLabel) {
        m_loadingLabel = new QLabel(QString::fromUtf8(kTextHistoryLoading), m_tree->viewport());
        m_loadingLabel->setAlignment(Qt::AlignCenter);
    }
    if (m_loadingLabel) {
        m_loadingLabel->setGeometry(m_tree->viewport()->rect());
        m_loadingLabel->setVisible(loading);
    }
    m_search->setEnabled(!loading);
}

void HistoryWindow::LoadRecords(HistoryStore& store)
{
    m_playing = nullptr;
    // Records already added live are dropped with the rest and come back from the store's entries.
    m_index.Load(store.Entries());
    m_filter.Reset();
    m_model->Rebuild(true);
    UpdateCounters();
}

// The counts come from the index, the filtered and shown figures from the filter. The viewport
// repaint makes the root row show them.
void HistoryWindow::UpdateCounters()
{
    m_counters = m_index.Counters();
    m_counters.filtered = m_filter.Active();
    m_counters.shown = m_filter.Shown();
    m_tree->viewport()->update();
}

QModelIndex HistoryWindow::FindDayRow(qint64 time) const { return m_model->DayRow(m_index.FindDay(time)); }

// While loading, this returns an invalid index. Otherwise the filter learns the new record's day
// and position before the model inserts the row, and the row returned is the new record's row.
QModelIndex HistoryWindow::AddRecord(const HistoryRecord& record)
{
    if (m_loading)
        return {}; // the store has it, and LoadRecords brings it
    const HistoryIndex::Placement placed = m_index.Add(record);
    m_filter.Inserted(placed.day, placed.row);
    m_model->RecordAdded(placed.day, placed.row);
    UpdateCounters();
    return m_model->RecordRow(placed.record);
}

void HistoryWindow::RemoveRecord(HistoryIndex::Item* record)
{
    // The record's position within its day is found before anything is removed, because the filter
    // needs it. If the day or the record is not found, the filter is not told.
    const int d = m_index.FindDay(HistoryIndex::ParseTime(record->Record().time));
    if (d >= 0) {
        const auto& records = m_index.DayAt(d).records;
        const auto at = std::find(records.begin(), records.end(), record);
        if (at != records.end())
            m_filter.Removed(d, static_cast<int>(at - records.begin()));
    }
    // The model and filter let go of the item before the index removes it.
    m_model->RecordRemoved(record);
    m_index.Remove(record);
    UpdateCounters();
}

void HistoryWindow::Recount()
{
    m_index.Recount();
    UpdateCounters();
}

void HistoryWindow::SetSearchText(const QString& text)
{
    // Setting equal text would emit no textChanged, so the filter is applied directly instead.
    if (m_search->text() != text)
        m_search->setText(text); // comes back through textChanged
    else
        OnSearchChanged(text);
}

void HistoryWindow::OnSearchChanged(const QString& text)
{
    m_filter.SetQuery(text);
    // Every day shown opens; the current row stays where it is still shown.
    m_model->Rebuild(true);
    UpdateCounters();
}

// The current row must be a recording and also selected; a current row that is not selected does
// not count.
bool HistoryWindow::SelectedIsRecord() const
{
    const QModelIndex current = m_tree->currentIndex();
    return HistoryTree::KindOf(current) == RecordItem && m_tree->IsSelected(current);
}

// While a recording plays or is paused, Play is already the pause/resume button and is left alone.
// A kind other than the three leaves the button as it is.
void HistoryWindow::OnSelectionChanged()
{
    const int kind = HistoryTree::KindOf(m_tree->currentIndex());
    if (kind == RecordItem) {
        if (m_state != PlaybackPlaying && m_state != PlaybackPaused)
            m_play->setEnabled(true);
    } else if (kind == RootItem || kind == DayItem) {
        m_play->setEnabled(false);
    }
    m_tree->viewport()->update();
}

// A right click anywhere but a recording does nothing. The recording becomes current, so Play in
// the menu opens that row.
void HistoryWindow::OnTreeRightClick(const QPoint& pos)
{
    const QModelIndex item = m_tree->indexAt(pos);
    if (HistoryTree::KindOf(item) != RecordItem)
        return;
    m_tree->setCurrentIndex(item);
    QueueRequest(&HistoryWindow::OnContextMenuRequest, item);
}

// ---------------------------------------------------------------------------------------------
// Requests

void HistoryWindow::QueueRequest(RowRequest request, const QModelIndex& row)
{
    // The row is held as a persistent index: it follows the row as others come and go, and
    // is invalid once the row is gone.
    QMetaObject::invokeMethod(
        this, [this, request, held = QPersistentModelIndex(row)] { (this->*request)(held); }, Qt::QueuedConnection);
}

HistoryIndex::Item* HistoryWindow::RequestRecord(const QPersistentModelIndex& row) const
{
    // A request may have been queued for a row deleted since (a double click on a delete
    // button asks twice): only a recording row still in the tree is acted on.
    if (!m_tree->Contains(row))
        return nullptr;
    return HistoryTree::KindOf(row) == RecordItem ? HistoryTree::RecordOf(row) : nullptr;
}

void HistoryWindow::OnContextMenuRequest(const QPersistentModelIndex& row)
{
    if (!RequestRecord(row))
        return;
    // When m_menuChooser is set, it picks the command from the built menu instead of showing it. A
    // dismissed menu leaves command at 0, which the switch ignores.
    QMenu menu(this);
    auto add = [&menu](int id, const char* text, int icon) {
        QAction* a = menu.addAction(QIcon(ui::LoadBitmap(icon)), QString::fromLatin1(text));
        a->setData(id);
        return a;
    };
    // Only one of Play and Stop is offered, matching the playback state.
    if (m_state == PlaybackPlaying || m_state == PlaybackPaused)
        add(ID_MENU_STOP, kMenuStop, ui::IDI_MENU_STOP);
    else
        add(ID_MENU_PLAY, kMenuPlay, ui::IDI_MENU_PLAY);
    add(ID_MENU_CALL, kMenuCall, ui::IDI_MENU_CALL);
    add(ID_MENU_SEND_IM, kMenuSendIm, ui::IDI_MENU_SEND_IM);
    // The separator is tagged with an id like the actions, so a chooser can identify it.
    menu.addSeparator()->setData(ID_MENU_SEPARATOR);
    add(ID_MENU_OPEN, kMenuOpen, ui::IDI_MENU_OPEN);
    add(ID_MENU_DELETE, kMenuDelete, ui::IDI_MENU_DELETE);

    int command = 0;
    if (m_menuChooser) {
        command = m_menuChooser(menu);
    } else if (QAction* chosen = menu.exec(QCursor::pos())) {
        command = chosen->data().toInt();
    }
    // The menu ran its own event loop: the row may be gone.
    const HistoryIndex::Item* chosen = RequestRecord(row);
    if (!chosen)
        return;
    // The name is copied before any action, since the call and chat callbacks may run event loops
    // of their own.
    const QString name = chosen->Record().name;
    switch (command) {
    case ID_MENU_PLAY:
        OnPlay();
        break;
    case ID_MENU_STOP:
        OnStop();
        break;
    case ID_MENU_CALL:
        if (m_options.placeCall)
            m_options.placeCall(name);
        break;
    case ID_MENU_SEND_IM:
        if (m_options.openChat)
            m_options.openChat(name);
        break;
    case ID_MENU_OPEN:
        // Open and Delete are queued again, so they run after this handler returns and check the
        // row for themselves.
        QueueRequest(&HistoryWindow::OnShowInFolderRequest, row);
        break;
    case ID_MENU_DELETE:
        QueueRequest(&HistoryWindow::OnDeleteRequest, row);
        break;
    default:
        break;
    }
}

void HistoryWindow::OnDeleteRequest(const QPersistentModelIndex& row)
{
    const HistoryIndex::Item* asked = RequestRecord(row);
    if (!asked)
        return;
    // The record is copied before the question, because the item may be freed while the question
    // is shown.
    const HistoryRecord record = asked->Record();
    if (ShowMessageBox(this, QString::fromLatin1(kDeleteQuestion), QString::fromLatin1(kProductName),
                       MessageButtons::YesNo, MessageIcon::Question) != MessageAnswer::Yes)
        return;
    // The question ran its own event loop: act only on a row that is still there.
    HistoryIndex::Item* target = RequestRecord(row);
    if (!target)
        return;
    // The store entry goes first. If that fails, nothing else changes and the tree keeps the row.
    if (!m_store || !m_store->Remove(record.name, record.time)) {
        qCWarning(lcHistory) << "the entry of" << record.file << "cannot be deleted from the history";
        return;
    }
    // To the desktop trash; a file already gone is no obstacle.
    if (!record.file.isEmpty() && !QFile::moveToTrash(record.file) && QFile::exists(record.file))
        qCWarning(lcHistory) << "the recording" << record.file << "cannot be moved to the trash";
    // The sound plays on; only a deleted record is never marked as played.
    if (m_playing == target)
        m_playing = nullptr;
    // RemoveRecord updates the filter, model and index; Recount then recomputes the totals.
    RemoveRecord(target);
    Recount();
}

// If the same recording is playing or paused, OnPlay pauses or resumes it. If another one is,
// OnStop ends it and OnPlay opens the new current row from its start. If nothing plays, the row
// simply plays.
void HistoryWindow::OnPlayRequest(const QPersistentModelIndex& row)
{
    HistoryIndex::Item* record = RequestRecord(row);
    if (!record)
        return;
    // The recording playing or paused now pauses or goes on; another one plays from its start.
    const bool current = m_playing && m_playing == record;
    if (!current && (m_state == PlaybackPlaying || m_state == PlaybackPaused))
        OnStop();
    m_tree->setCurrentIndex(row);
    OnPlay();
}

void HistoryWindow::OnShowInFolderRequest(const QPersistentModelIndex& row)
{
    if (const HistoryIndex::Item* record = RequestRecord(row))
        ShowInFolder(record->Record().file);
}

void HistoryWindow::ShowInFolder(const QString& file)
{
    ::ShowInFolder(file, this, [this, file](FolderShown shown) {
        if (shown == FolderShown::NotShown)
            ShowMessageBox(this,
                           QStringLiteral("No file manager could be started to show the folder \"%1\".")
                               .arg(QFileInfo(file).absolutePath()),
                           QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
        emit ShowInFolderDone(shown == FolderShown::InFileManager);
    });
}

// ---------------------------------------------------------------------------------------------
// Playback

void HistoryWindow::SetPlayBitmap(int id)
{
    // Any id other than IDB_PAUSE gets the Play look.
    const int look = id == ui::IDB_PAUSE ? 1 : 0;
    m_playBitmap = id;
    m_play->SetBitmaps(m_playLooks[look][0], m_playLooks[look][1]);
}

void HistoryWindow::OnPlay()
{
    // Playing pauses and paused resumes; both keep Stop enabled and return without reopening the
    // file.
    switch (m_state) {
    case PlaybackPlaying:
        SetPlayBitmap(ui::IDB_PLAY);
        m_player.Pause();
        m_state = PlaybackPaused;
        m_timer.stop();
        m_stop->setEnabled(true);
        return;
    case PlaybackPaused:
        SetPlayBitmap(ui::IDB_PAUSE);
        m_player.Play();
        m_state = PlaybackPlaying;
        m_timer.start(m_options.playbackTimerMs);
        m_stop->setEnabled(true);
        return;
    default:
        break;
    }

    // Stopped or idle: open the selected record from its start.
    QString file;
    HistoryIndex::Item* selected = nullptr;
    if (SelectedIsRecord()) {
        selected = HistoryTree::RecordOf(m_tree->currentIndex());
        file = selected->Record().file;
    }
    // The file is empty when no recording is selected or the record names none; the message then
    // shows an empty name.
    if (file.isEmpty()) {
        ShowMessageBox(this, QString::fromLatin1(kFileNotFoundFormat).arg(file), QString::fromLatin1(kProductName));
        return;
    }
    m_playing = selected;
    SetPlayBitmap(ui::IDB_PAUSE);
    // The previous media is stopped and closed before the new file is set.
    m_player.Stop();
    m_player.Close();
    m_player.SetFile(file);
    m_player.SetVolume(m_volume->value() * kVolumeFactor);
    const bool opened = m_player.Create();
    if (!opened) {
        // A file that cannot be played is reported and left as it is: it is not marked as played.
        const QString why = m_player.ErrorText();
        m_playing = nullptr;
        m_state = PlaybackStopped;
        SetPlayBitmap(ui::IDB_PLAY);
        m_stop->setEnabled(false);
        m_position->setRange(0, 0);
        ShowMessageBox(this,
                       QFileInfo(file).isFile() ? QStringLiteral("'%1' cannot be played.\n%2").arg(file, why)
                                                : QString::fromLatin1(kFileNotFoundFormat).arg(file),
                       QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    m_player.SetVolume(m_volume->value() * kVolumeFactor);
    m_player.Seek(0);
    const qint64 length = m_player.Length();
    // The slider takes an int, so a longer media is clamped: a length of 3000000000 gives a range
    // of 0..2147483647.
    m_position->setRange(0, static_cast<int>(qMin<qint64>(length, INT_MAX)));
    m_position->setValue(0);
    m_timer.start(m_options.playbackTimerMs);
    m_state = PlaybackPlaying;
    m_player.Play();
    m_stop->setEnabled(true);
}

// Position reset, Stop disabled and the Play look apply even when already stopped. Play stays
// enabled only while a recording is selected.
void HistoryWindow::OnStop()
{
    if (m_state == PlaybackPlaying || m_state == PlaybackPaused) {
        m_timer.stop();
        m_state = PlaybackStopped;
        m_player.Stop();
        m_player.Seek(0);
    }
    m_position->setValue(0);
    m_stop->setEnabled(false);
    SetPlayBitmap(ui::IDB_PLAY);
    m_play->setEnabled(SelectedIsRecord());
}

void HistoryWindow::OnPlaybackTimer()
{
    // Paused or stopped ticks do nothing, so a tick already queued after a pause moves nothing.
    if (m_state != PlaybackPlaying)
        return;
    const qint64 position = m_player.Position();
    const qint64 length = m_player.Length();
    // The slider is not moved while the user holds it, so a drag is not undone.
    if (!m_position->isSliderDown())
        m_position->setValue(static_cast<int>(position));
    // The end is reached once position is not below length. For example, length 5000 and position
    // 5000 stop here.
    if (position < length)
        return;
    // The end of the media.
    m_state = PlaybackStopped;
    m_player.Seek(0);
    m_position->setValue(0);
    SetPlayBitmap(ui::IDB_PLAY);
    m_stop->setEnabled(false);
    m_timer.stop();
    // Only the record opened by OnPlay is marked, in the store if there is one, then in the index.
    // Recount then updates the new counts.
    if (m_playing) {
        if (m_store)
            m_store->MarkPlayed(m_playing->Record().name, m_playing->Record().time);
        m_index.MarkPlayed(m_playing);
        Recount();
        m_tree->viewport()->update();
    }
}

// The sound server cannot be reached or went away: playback ends where it is, the user is told
// why, and the record stays new.
void HistoryWindow::OnPlaybackFailed(const QString& why)
{
    // A failure reported while already stopped is ignored.
    if (m_state != PlaybackPlaying && m_state != PlaybackPaused)
        return;
    // The file name is read before OnStop, and m_playing is cleared so the record is not marked
    // played.
    const QString file = m_player.File();
    m_playing = nullptr;
    OnStop();
    ShowMessageBox(this, QStringLiteral("'%1' cannot be played.\n%2").arg(file, why), QString::fromLatin1(kProductName),
                   MessageButtons::Ok, MessageIcon::Warning);
}

// Also reached from groove clicks through the zero timer. A paused recording stays paused at the
// new position.
void HistoryWindow::OnPositionReleased()
{
    m_player.Seek(m_position->value());
    if (m_state == PlaybackPlaying)
        m_player.Play(); // a seek leaves the media still
}

void HistoryWindow::OnVolumeChanged()
{
    m_player.SetVolume(m_volume->value() * kVolumeFactor);
    // The tooltip shows the raw slider value, not the scaled player volume.
    m_volume->setToolTip(QString::number(m_volume->value()));
}

// ---------------------------------------------------------------------------------------------
// Layout, painting and the mouse

void HistoryWindow::ApplyLayout()
{
    // Geometry is set only when it differs, so unchanged controls get no move or resize events.
    auto place = [](QWidget* w, const QRect& r) {
        if (w->geometry() != r)
            w->setGeometry(r);
    };
    const int W = width(), H = height();
    const int titleHeight = TitleHeight();
    const QSize closeSize = m_close->sizeHint();
    place(m_close, QRect(QPoint(W - 1 - closeSize.width(), 1), closeSize));
    // The search field sits kSearchGap left of the close button and is kSearchTop inset from the
    // strip's top and bottom.
    place(m_search, QRect(W - 1 - closeSize.width() - kSearchGap - kSearchWidth, kSearchTop, kSearchWidth,
                          titleHeight - 2 * kSearchTop));
    place(m_tree, QRect(0, titleHeight, W, H - titleHeight - kPlayerBarHeight));
    const QSize button = m_play->sizeHint();
    const int top = H - kPlayerRowFromBottom;
    const QRect play(QPoint(kPlayLeft, top), button);
    // QRect::right() is the last pixel inside, so +1 starts just past the play button.
    const QRect stop(QPoint(play.right() + 1 + kStopGap, top), button);
    const QRect speaker(QPoint(W - kSpeakerFromRight, top), button);
    place(m_play, play);
    place(m_stop, stop);
    place(m_speaker, speaker);
    // The volume slider runs from the speaker's right edge to two pixels short of the window's
    // right edge; both corners are inclusive.
    place(m_volume, QRect(QPoint(speaker.right() + 1, top), QPoint(W - 2 - 1, top + kSliderHeight - 1)));
    // The position slider fills the space between Stop and the speaker, with kSliderGap on each
    // side.
    place(m_position, QRect(QPoint(stop.right() + 1 + kSliderGap, top),
                            QPoint(speaker.left() - kSliderGap - 1, top + kSliderHeight - 1)));
    const QSize grip = m_grip->sizeHint();
    place(m_grip, QRect(QPoint(W - grip.width(), H - grip.height()), grip));
}

int HistoryWindow::TitleHeight() const
{
    // The strip grows with the search field's font; at the usual sizes it is the bitmap's 22.
    return std::max(kTitleHeight, m_search->sizeHint().height() + 2 * kSearchTop);
}

void HistoryWindow::paintEvent(QPaintEvent*)
{
    // Only paints: the controls were placed when the window was shown or resized.
    const int W = width(), H = height();
    const int T = TitleHeight();
    QPainter p(this);
    // Title strip: left corner, the stretched middle square, right corner (stretched down when
    // a large font makes the strip taller).
    if (!m_title.isNull() && m_title.width() >= 3 * kTitleCorner) {
        const int c = kTitleCorner;
        p.drawPixmap(QRect(0, 0, c, T), m_title, QRect(0, 0, c, c));
        p.drawPixmap(QRect(c, 0, W - 2 * c, T), m_title, QRect(c, 0, c, c));
        p.drawPixmap(QRect(W - c, 0, c, T), m_title, QRect(m_title.width() - c, 0, c, c));
    } else {
        p.fillRect(QRect(0, 0, W, T), QColor(228, 232, 236));
    }
    QFont title(QString::fromLatin1(kTitleFontFamily));
    const QFont base = font();
    // A font set in points has pixelSize -1, so the title copies whichever unit the window's font
    // uses.
    if (base.pixelSize() > 0)
        title.setPixelSize(base.pixelSize());
    else
        title.setPointSizeF(base.pointSizeF());
    title.setWeight(base.weight());
    p.setFont(title);
    p.setPen(kTitleTextColour);
    // The title ends 4 pixels left of the search field, so long text is clipped, not drawn under
    // it.
    p.drawText(QRect(QPoint(3, 1), QPoint(m_search->geometry().left() - 4, T - 2)),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(kTitleText));
    // The player bar.
    p.fillRect(QRect(0, H - kPlayerBarHeight, W, kPlayerBarHeight), palette().color(QPalette::Button));
}

void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ApplyLayout();
    update();
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    // Laid out before the first paint, so the tree knows its height (and shows its scroll bar)
    // from the start.
    ApplyLayout();
    QDialog::showEvent(event);
}

void HistoryWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // m_search is checked because ApplyLayout uses the controls, and a font or style change can
    // arrive before CreateControls has made them.
    if (m_search && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        ApplyLayout();
        update();
    }
}

void HistoryWindow::mousePressEvent(QMouseEvent* event)
{
    // The window has no caption: it is dragged from any point of its background.
    if (!m_drag.Press(this, event))
        QDialog::mousePressEvent(event);
}

void HistoryWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.Move(this, event))
        QDialog::mouseMoveEvent(event);
}

void HistoryWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Every release ends any drag before the dialog sees the event.
    m_drag.Release();
    QDialog::mouseReleaseEvent(event);
}
