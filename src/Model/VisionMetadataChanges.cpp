/*
 * Creates the shared announcer on first use and keeps it until exit.
 */
#include "VisionMetadataChanges.h"

VisionMetadataChanges& VisionMetadataChanges::shared()
{
    static VisionMetadataChanges changes;
    return changes;
}
