/*
 * Creates the shared emitter on first use and keeps it until exit.
 */
#include "PanelEvents.h"

PanelEvents& PanelEvents::shared()
{
    static PanelEvents events;
    return events;
}
