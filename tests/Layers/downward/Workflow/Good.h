#include "Model/ClipboardItem.h"
#include "Store/ModelContext.h"
#include "Workflow/TextRange.h"
