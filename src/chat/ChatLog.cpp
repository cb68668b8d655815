/*
 * Defines the chat log category, which shows information and above by default.
 */
#include "chat/ChatLog.h"

Q_LOGGING_CATEGORY(lcChat, "kestrel.chat", QtInfoMsg)
