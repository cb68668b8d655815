/*
 * Defines the audio log category declared in its header; messages of information level and above
 * are enabled by default.
 */
#include "audio/AudioLog.h"

Q_LOGGING_CATEGORY(lcAudio, "kestrel.audio", QtInfoMsg)
