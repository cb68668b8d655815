/*
 * Works out the per-user folders from the XDG environment variables, with fallbacks under the home
 * folder, and the product's subfolders beneath them. The environment is read afresh on every call,
 * and nothing is cached. Ensure creates a folder with its parents and logs a warning when it
 * cannot.
 */
#include "platform/Folders.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/PlatformConstants.h"
#include "platform/PlatformLog.h"

namespace {
QString FromEnv(const char* name, const QString& fallback)
{
    QString value = qEnvironmentVariable(name);
    // An unset, empty or relative value is ignored, so XDG_CONFIG_HOME=cfg gives the fallback. A
    // value that is kept is cleaned, so "/x//y/" becomes "/x/y".
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return fallback;
    return QDir::cleanPath(value);
}
} // namespace

namespace Folders {
QString Home() { return QDir::homePath(); }
QString ConfigHome() { return FromEnv("XDG_CONFIG_HOME", Home() + "/.config"); }
QString DataHome() { return FromEnv("XDG_DATA_HOME", Home() + "/.local/share"); }
QString StateHome() { return FromEnv("XDG_STATE_HOME", Home() + "/.local/state"); }
QString RuntimeDir() { return FromEnv("XDG_RUNTIME_DIR", QDir::tempPath()); }
// The empty fallback makes the result empty exactly when the variable is unusable.
bool HasRuntimeDir() { return !FromEnv("XDG_RUNTIME_DIR", QString()).isEmpty(); }
QString Documents()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // QStandardPaths can return an empty string; ~/Documents is used then.
    return docs.isEmpty() ? Home() + "/Documents" : docs;
}
QString AppData() { return DataHome() + "/" + kProductFolder; }
QString AppConfig() { return ConfigHome() + "/" + kProductFolder; }
QString AppState() { return StateHome() + "/" + kProductFolder; }
QString DefaultRecordings() { return Documents() + "/" + kProductFolder; }
bool Ensure(const QString& path)
{
    if (QDir().mkpath(path))
        return true;
    qCWarning(lcPlatform) << "cannot create the folder" << path;
    return false;
}
} // namespace Folders
