#pragma once
// Log category "kestrel.platform": the operating system's facilities: files, folders, the session
// bus. Warnings and information go to standard error or the journal; debug messages are off unless
// QT_LOGGING_RULES turns them on (for example "kestrel.platform.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
