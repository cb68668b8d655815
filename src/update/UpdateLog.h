#pragma once
// Log category "kestrel.update": the version check. Warnings and information go to standard error
// or the journal; debug messages are off unless QT_LOGGING_RULES turns them on (for example
// "kestrel.update.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
