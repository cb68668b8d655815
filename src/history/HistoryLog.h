#pragma once
// Log category "kestrel.history": the history file: loading, saving, a damaged file set aside.
// Warnings and information go to standard error or the journal; debug messages are off unless
// QT_LOGGING_RULES turns them on (for example "kestrel.history.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)
