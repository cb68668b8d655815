#include "app/Docking.h"

#include <QPainter>
#include <QVector>

#include <algorithm>

#include "app/MainWindowConstants.h"
#include "settings/Settings.h"
#include "skype/SkypeConstants.h"
#include "ui/Resources.h"

Docking::Docking(IDockHost& host, IForeignWindows& windows, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_windows(windows)
{
    m_windows.SetChangeHandler([this] { OnDesktopChange(); });
}

Docking::~Docking()
{
    Stop();
    m_windows.SetChangeHandler({});
}

void Docking::LoadPieces()
{
    m_left = ui::LoadBitmapImage(ui::IDB_BAR_LEFT);
    m_right = ui::LoadBitmapImage(ui::IDB_BAR_RIGHT);
    m_filler = ui::LoadBitmapImage(ui::IDB_BAR_FILLER);
    m_centre = ui::LoadBitmapImage(ui::IDB_BAR_CENTRE);
}

void Docking::Start()
{
    m_docked = false;
    m_client = 0;
    m_workArea = m_windows.WorkArea();
    m_undockedRect = m_host.DockHostRect();
    m_watching = true;
    UpdateWatch();
}

void Docking::Stop()
{
    m_watching = false;
    UpdateWatch();
}

void Docking::UpdateWatch()
{
    const bool wanted = m_watching && m_docked;
    m_windows.WatchTopLevels(wanted && !m_client);
    m_windows.WatchWindow(wanted ? m_client : 0);
}

void Docking::OnDesktopChange()
{
    if (!m_watching)
        return;
    const bool known = m_client != 0;
    Tick();
    if (!known && m_client)
        Tick();
}

void Docking::LookSoon()
{
    if (!m_watching || m_lookPosted)
        return;
    m_lookPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lookPosted = false;
            OnDesktopChange();
        },
        Qt::QueuedConnection);
}

void Docking::ApplyStartupSetting()
{
    m_docked = m_profile && m_profile->stickToSkype;
    m_host.DockHostShowFloatingControls(!m_docked);
    if (m_docked) {
        DockToSkype();
        LookSoon();
    }
    UpdateWatch();
}

ForeignHandle Docking::FindClient()
{
    return m_windows.FindByClass({QString::fromLatin1(kClientWindowClass), QString::fromLatin1(kClientWindowClassOld)});
}

void Docking::DockToSkype()
{
    QRect known;
    // A window that went away while nothing watched it is forgotten.
    if (m_client && !m_windows.GetRect(m_client, known))
        m_client = 0;
    if (!m_client) {
        m_client = FindClient();
        if (m_client) {
            m_windows.Restore(m_client);
            m_windows.SetForeground(m_client);
        }
    }
    QRect r;
    if (!m_client || !m_windows.GetRect(m_client, r))
        return;
    if (r.width() < kDockMinClientWidth)
        m_windows.SetRect(m_client, QRect(r.x(), r.y(), kDockWidenedWidth, r.height()));
}

void Docking::ToggleStick()
{
    if (!m_profile)
        return;
    m_profile->stickToSkype = !m_profile->stickToSkype;
    m_docked = m_profile->stickToSkype;
    m_profile->SetChanged();
    m_profile->Save();
    if (m_docked) {
        DockToSkype();
        if (!m_client) {
            // No client to dock to: the setting goes back.
            m_profile->stickToSkype = !m_profile->stickToSkype;
            m_docked = m_profile->stickToSkype;
            m_profile->Save();
            return;
        }
        UpdateWatch();
        LookSoon();
        // Before the first bar of the run there is no docked place yet; the look that follows
        // puts the bar there, so the window stays where it is until then. Later it first jumps to
        // the last docked place, and the look corrects it.
        if (!m_dockRect.isEmpty() && !m_bar.isNull()) {
            PlaceBar();
            return;
        }
        m_host.DockHostShowFloatingControls(false);
        m_host.DockHostHistoryTopMost(true);
    } else {
        UpdateWatch();
        PlaceUndocked();
        return;
    }
    m_host.DockHostRedraw();
}

void Docking::PlaceUndocked()
{
    m_barPlaced = false;
    m_host.DockHostMove(m_undockedRect);
    m_host.DockHostShape(FloatingRegion());
    m_host.DockHostShowFloatingControls(true);
    m_host.DockHostHistoryTopMost(false);
    m_host.DockHostRedraw();
}

void Docking::PlaceBar()
{
    m_barPlaced = true;
    m_host.DockHostMove(m_dockRect);
    m_host.DockHostShape(m_barShape);
    m_host.DockHostShowFloatingControls(false);
    m_host.DockHostHistoryTopMost(true);
    m_host.DockHostRedraw();
}

void Docking::Tick()
{
    Look();
    UpdateWatch();
}

void Docking::Look()
{
    if (!m_client) {
        m_client = FindClient();
        if (m_client) {
            m_windows.Restore(m_client);
            m_windows.SetForeground(m_client);
            // The free-floating controls go when the bar is coming: docked, and the client's
            // window wide enough to take it on the next tick.
            QRect found;
            const bool barComing =
                m_docked && m_windows.GetRect(m_client, found) && found.width() >= kDockMinClientWidth;
            if (barComing && m_host.DockHostFloatingControlsShown())
                m_host.DockHostShowFloatingControls(false);
            m_undockedRect = m_host.DockHostRect();
        } else if (!m_host.DockHostFloatingControlsShown()) {
            m_host.DockHostShowFloatingControls(true);
        }
        return;
    }

    QRect r;
    if (!m_windows.GetRect(m_client, r)) {
        // The client's window is gone: back to the free-floating place, docked or not.
        m_client = 0;
        PlaceUndocked();
        return;
    }

    const int left = r.x(), right = r.x() + r.width();
    int bottom = r.y() + r.height();
    const bool widthChanged = m_dockRect.width() != r.width();
    // Nothing to do while the bar already sits under the client as it is. A client window that
    // has come back finds the window free-floating, so it gets the bar whatever the last docked
    // place was.
    if (m_barPlaced && m_dockRect.x() == left && m_dockRect.x() + m_dockRect.width() == right &&
        m_dockRect.y() == bottom && !widthChanged)
        return;
    if (!m_docked)
        return;
    if (m_workArea.isValid()) {
        const int workBottom = m_workArea.y() + m_workArea.height();
        // No room for the bar below the client: the client's window is made shorter.
        if (workBottom - bottom < kBarHeight) {
            bottom = workBottom - kBarHeight;
            m_windows.SetRect(m_client, QRect(left, r.y(), r.width(), bottom - r.y()));
        }
    }
    if (r.width() < kDockMinClientWidth) {
        // Too narrow for the bar: a placed bar stays where it is; a free-floating window stays
        // free-floating, with its controls, until the client is widened.
        if (!m_barPlaced && !m_host.DockHostFloatingControlsShown())
            m_host.DockHostShowFloatingControls(true);
        return;
    }
    m_dockRect = QRect(left, bottom, r.width(), kBarHeight);
    if (widthChanged || m_bar.isNull()) {
        m_bar = BuildBar(r.width(), m_left, m_right, m_centre, m_filler);
        m_barShape = RegionFromBitmap(m_bar, ui::kDockBarKey);
        ++m_barBuilds;
    } else if (m_barPlaced) {
        // The same bar, somewhere else: it only moves.
        m_host.DockHostMove(m_dockRect);
        return;
    }
    PlaceBar();
}

void Docking::OnWindowState(ClientWindowState state)
{
    if (!m_docked)
        return;
    if (state == ClientWindowState::Hidden)
        m_host.DockHostHide();
    else
        m_host.DockHostShowInFront();
}

QRect Docking::HistoryPlace(const QSize& size) const
{
    const int left = std::max(m_dockRect.x(), m_dockRect.x() + (m_dockRect.width() - size.width()) / 2);
    return QRect(QPoint(left, m_dockRect.y() - size.height()), size);
}

QImage Docking::BuildBar(int width, const QImage& left, const QImage& right, const QImage& centre, const QImage& filler)
{
    if (width < kDockMinClientWidth)
        return {};
    QImage bar(width, kBarHeight, QImage::Format_RGB32);
    bar.fill(Qt::black);
    QPainter p(&bar);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int side = (width - kBarCentreWidth) / 2;
    p.drawImage(0, 0, left);
    const int fillers = (side - kBarCapWidth) / kBarFillerWidth + 1;
    for (int k = 0; k < fillers; ++k) {
        p.drawImage(kBarCapWidth + kBarFillerWidth * k, 0, filler);
        p.drawImage(width - side - 1 + kBarFillerWidth * k, 0, filler);
    }
    p.drawImage(width - kBarCapWidth, 0, right);
    p.drawImage(side, 0, centre);
    p.end();
    return bar;
}

QRegion Docking::RegionFromBitmap(const QImage& bitmap, const QColor& key)
{
    // Both keys of the bar and the background have a green of 255, for which "red and blue equal
    // to the key's, green exactly 255" is the plain colour match of the shared shape builder.
    return ui::RegionFromImage(bitmap, key);
}

QRegion Docking::FloatingRegion()
{
    return RegionFromBitmap(ui::LoadBitmapImage(ui::IDB_BACKGROUND), ui::kMainWindowKey);
}
