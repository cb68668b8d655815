#pragma once
// Kestrel's log category for the operating system's facilities: files, folders, the session bus:
// "kestrel.platform". Messages go to standard error or the journal; QT_LOGGING_RULES turns the
// category's debug messages on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
