/*
 * Defines the category objects, each with info as its lowest enabled level, so debug output starts
 * switched off.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "quorvel.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModel, "quorvel.model", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHistory, "quorvel.history", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRuntime, "quorvel.runtime", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAI, "quorvel.ai", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "quorvel.app", QtInfoMsg)
