#pragma once
// Kestrel's files that could not be read or written, told to whoever shows them to the user.
// The stores report each problem as it happens (any thread); the application installs the
// handler that tells the user, tests install one that records what came.
#include <QString>

#include <functional>

enum class StoreProblem {
    HistoryMovedAside, // the history file could not be read; it was set aside (path: where to)
    HistoryNotSaved,   // the history could not be written (path: the history file)
    SettingsNotSaved,  // the settings could not be written (path: the settings file)
};

using StoreProblemHandler = std::function<void(StoreProblem problem, const QString& path)>;

// Passes the problem to the handler, when there is one.
void ReportStoreProblem(StoreProblem problem, const QString& path);
// Installs handler (none: problems are only logged); returns the one it replaces.
StoreProblemHandler SetStoreProblemHandler(StoreProblemHandler handler);
