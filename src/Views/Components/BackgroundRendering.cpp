/*
 * Stores the owner, which becomes parent and context of each watcher.
 */
#include "BackgroundRendering.h"

BackgroundRendering::BackgroundRendering(QObject* owner)
    : m_owner(owner)
{
}
