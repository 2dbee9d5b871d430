#pragma once

#include <QLoggingCategory>

// One category per layer. Messages say what failed and why, never a key, clipboard text or file
// contents: they end up in the desktop's journal. Debug messages, which trace what the program
// took in, show only where QT_LOGGING_RULES asks for them.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
Q_DECLARE_LOGGING_CATEGORY(lcRuntime)
Q_DECLARE_LOGGING_CATEGORY(lcAI)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
