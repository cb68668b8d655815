/*
 * Defines the "kestrel.ui" log category; its debug messages are off by default.
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcUi, "kestrel.ui", QtInfoMsg)
