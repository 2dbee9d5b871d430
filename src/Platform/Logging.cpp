#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "quorvel.platform")
Q_LOGGING_CATEGORY(lcModel, "quorvel.model")
Q_LOGGING_CATEGORY(lcHistory, "quorvel.history")
Q_LOGGING_CATEGORY(lcRuntime, "quorvel.runtime")
Q_LOGGING_CATEGORY(lcAI, "quorvel.ai")
Q_LOGGING_CATEGORY(lcApp, "quorvel.app")
