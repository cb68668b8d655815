#pragma once
// Log category "kestrel.settings": the settings file: reading and writing. Warnings and
// information go to standard error or the journal; debug messages are off unless QT_LOGGING_RULES
// turns them on (for example "kestrel.settings.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
