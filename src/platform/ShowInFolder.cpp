/*
 * Asks the file manager over the session bus to show the file selected, and opens its folder
 * through OpenUrl instead when the name is empty, no bus is connected or the call ends in an
 * error. The outcome reaches done as a FolderShown value, and the watcher and its reply handler
 * are tied to context.
 */
#include "platform/ShowInFolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "platform/OpenUrl.h"
#include "platform/PlatformConstants.h"

void ShowInFolder(const QString& file, QObject* context, std::function<void(FolderShown shown)> done)
{
    const QString folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath()).toString();
    auto openFolder = [folder, done] {
        const bool opened = OpenUrl(folder);
        if (done)
            done(opened ? FolderShown::FolderOpened : FolderShown::NotShown);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (file.isEmpty() || !bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
        QString::fromLatin1(kFileManagerInterface), QString::fromLatin1(kFileManagerShowItems));
    // ShowItems takes a list of file URLs and a startup id: here one absolute file URL and an
    // empty id.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [openFolder, done](QDBusPendingCallWatcher* w) {
                         // deleteLater rather than delete, because the watcher is still emitting
                         // finished.
                         w->deleteLater();
                         if (w->isError())
                             openFolder();
                         else if (done)
                             done(FolderShown::InFileManager);
                     });
}
