#pragma once
// Showing a file in the desktop's file manager, selected, over the session bus; when no file
// manager answers, its folder is opened with the desktop's handler (OpenUrl) instead.
#include <QString>

#include <functional>

class QObject;

// Asks the file manager to show file; done(true) once it answered, done(false) once the folder
// was opened instead (an empty file name or no session bus open the folder at once). done runs
// on context's thread, and not at all when context is gone first.
void ShowInFolder(const QString& file, QObject* context, std::function<void(bool fileManager)> done);
