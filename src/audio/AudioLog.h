#pragma once
// Kestrel's log category for the stream servers, the mixer and the MP3 files:
// "kestrel.audio". Messages go to standard error or the journal; QT_LOGGING_RULES turns the
// category's debug messages on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAudio)
