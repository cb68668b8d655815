/*
 * Defines the kestrel.history category; QtInfoMsg as its default level keeps debug messages off.
 */
#include "history/HistoryLog.h"

Q_LOGGING_CATEGORY(lcHistory, "kestrel.history", QtInfoMsg)
