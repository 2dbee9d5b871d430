#include "Workflow/ContentViewModel.h"
