#include "History/ClipboardManager.h"
