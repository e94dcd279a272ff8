/*
 * Defines the account logging category, whose default threshold drops debug messages.
 */
#include "account/accountlog.h"

Q_LOGGING_CATEGORY(lcAccount, "pennora.account", QtInfoMsg)
