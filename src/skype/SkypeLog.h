#pragma once
// Kestrel's log category for the link to the client: attaching, commands sent and dropped, the client lost:
// "kestrel.skype". Messages go to standard error or the journal; QT_LOGGING_RULES turns the
// category's debug messages on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSkype)
