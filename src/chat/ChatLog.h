#pragma once
// Log category "kestrel.chat": the chat auto-reply. Warnings and information go to standard error
// or the journal; debug messages are off unless QT_LOGGING_RULES turns them on (for example
// "kestrel.chat.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChat)
