/*
 * Defines the chat log category; by default it passes warnings and above.
 */
#include "social/chatlog.h"

Q_LOGGING_CATEGORY(lcChat, "pennora.social.chat", QtWarningMsg)
