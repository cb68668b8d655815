#pragma once
// Makes sure only one copy of Kestrel runs for a user: a lock file named after the
// "KESTREL_CALLRECORDER" mutex in the user's runtime folder. Without one ($XDG_RUNTIME_DIR unset)
// the lock goes to the shared temporary folder under a name that carries the user id, so users
// never lock each other out. The lock goes with the process, so a copy that crashed does not
// keep the next one from starting.
#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    // True when this process holds the lock: no other copy runs. False when another copy holds
    // it, or when the lock could not be made at all (Failed()).
    bool Acquire();
    bool Held() const { return m_held; }
    // The last Acquire could not create the lock file (folder missing and not creatable,
    // read-only, full): no other copy is known to run.
    bool Failed() const { return m_failed; }
    // The system's reason for the failure, in words.
    QString Error() const { return m_error; }
    QString Path() const { return m_path; }
    QString Folder() const { return m_folder; }

private:
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
    bool m_failed = false;
    QString m_error;
};
