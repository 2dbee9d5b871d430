#include "Model/ClipboardItem.h"
