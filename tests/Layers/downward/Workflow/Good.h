#include "Model/ClipboardItem.h"
#include "Platform/x11/Xcb.h"
#include "Store/ModelContext.h"
#include "Workflow/TextRange.h"
