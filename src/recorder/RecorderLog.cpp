/*
 * Defines kestrel.recorder, with information messages and above on by default.
 */
#include "recorder/RecorderLog.h"

Q_LOGGING_CATEGORY(lcRecorder, "kestrel.recorder", QtInfoMsg)
