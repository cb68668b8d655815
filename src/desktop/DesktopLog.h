#pragma once
// Log category "kestrel.desktop": desktop calls through the sound server. Warnings and
// information go to standard error or the journal; debug messages are off unless QT_LOGGING_RULES
// turns them on (for example "kestrel.desktop.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
