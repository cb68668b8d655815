#pragma once
// Kestrel's log category for the history file: loading, saving, a damaged file set aside:
// "kestrel.history". Messages go to standard error or the journal; QT_LOGGING_RULES turns the
// category's debug messages on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)
