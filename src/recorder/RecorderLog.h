#pragma once
// Kestrel's log category for recordings started and ended, the main window's start-up:
// "kestrel.recorder". Messages go to standard error or the journal; QT_LOGGING_RULES turns the
// category's debug messages on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecorder)
