#pragma once
// Kestrel's log category for the settings file: reading and writing:
// "kestrel.settings". Messages go to standard error or the journal; QT_LOGGING_RULES turns the
// category's debug messages on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
