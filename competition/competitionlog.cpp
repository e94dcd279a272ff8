/*
 * Defines the competition logging category, whose default threshold keeps debug messages off.
 */
#include "competition/competitionlog.h"

Q_LOGGING_CATEGORY(lcPk, "pennora.competition", QtInfoMsg)
