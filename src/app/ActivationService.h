#pragma once
// Kestrel's own small service on the session bus. The running copy owns the well-known name and
// answers Activate by showing its main window in front; a second copy, which ends at once, calls
// it first, so a Kestrel started hidden (or hidden later) is never out of the user's reach.
#include <QObject>

#include <functional>

#include "app/MainWindowConstants.h"

class ActivationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.kestrel_recorder.Kestrel")
public:
    explicit ActivationService(std::function<void()> activate, QObject* parent = nullptr);
    ~ActivationService() override;

    // Exports Activate and takes the well-known name; false when there is no session bus or the
    // name is taken.
    bool Register();

    // The second copy's side: asks the running copy to show its window. False when it cannot be
    // reached (no bus, no owner of the name, no answer in time).
    static bool ActivateRunning(int timeoutMs = kActivationTimeoutMs);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();

private:
    std::function<void()> m_activate;
    bool m_registered = false;
};
