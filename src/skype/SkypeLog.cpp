/*
 * Defines the kestrel.skype log category; debug messages off by default.
 */
#include "skype/SkypeLog.h"

Q_LOGGING_CATEGORY(lcSkype, "kestrel.skype", QtInfoMsg)
