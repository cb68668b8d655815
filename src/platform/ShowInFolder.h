#pragma once
// Showing a file in the desktop's file manager, selected, over the session bus; when no file
// manager answers, its folder is opened with the desktop's handler (OpenUrl) instead.
#include <QString>

#include <functional>

class QObject;

enum class FolderShown {
    InFileManager, // the file manager answered: it shows the file selected
    FolderOpened,  // no file manager answered; the desktop's handler opened the folder
    NotShown,      // nothing could be started to show it
};

// Asks the file manager to show file; done(InFileManager) once it answered, otherwise the folder
// is opened instead (an empty file name or no session bus open it at once) and done tells
// whether that worked. done runs on context's thread, and not at all when context is gone first.
void ShowInFolder(const QString& file, QObject* context, std::function<void(FolderShown shown)> done);
