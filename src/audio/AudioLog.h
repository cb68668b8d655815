#pragma once
// Log category "kestrel.audio": the stream servers, the mixer and the MP3 files. Warnings and
// information go to standard error or the journal; debug messages are off unless QT_LOGGING_RULES
// turns them on (for example "kestrel.audio.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAudio)
