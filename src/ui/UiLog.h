#pragma once
// Log category "kestrel.ui": windows and controls: artwork and pictures. Warnings and information
// go to standard error or the journal; debug messages are off unless QT_LOGGING_RULES turns them
// on (for example "kestrel.ui.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
