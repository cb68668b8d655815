#pragma once
// Log category "kestrel.recorder": recordings started and ended, the main window's start-up.
// Warnings and information go to standard error or the journal; debug messages are off unless
// QT_LOGGING_RULES turns them on (for example "kestrel.recorder.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecorder)
