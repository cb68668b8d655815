#pragma once
// Log category "kestrel.skype": the link to the client: attaching, commands sent and dropped, the
// client lost. Warnings and information go to standard error or the journal; debug messages are
// off unless QT_LOGGING_RULES turns them on (for example "kestrel.skype.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSkype)
