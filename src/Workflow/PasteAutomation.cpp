/*
 * Holds the installed automation in a plain pointer and never deletes it.
 */
#include "PasteAutomation.h"

namespace {
PasteAutomation* installed = nullptr;
}

PasteAutomation* PasteAutomation::shared() { return installed; }

void PasteAutomation::setShared(PasteAutomation* automation) { installed = automation; }
