/*
 * Packs a schema's version into one integer and tells entities apart by address, not by name.
 */
#include "ModelSchema.h"

#include <algorithm>

ModelSchema::ModelSchema(std::vector<const ModelEntityBase*> entities, Version version)
    : m_entities(std::move(entities))
    , m_version(version)
{
}

qint32 ModelSchema::storedVersion() const
{
    // 1.2.3 becomes 1002003; numeric order follows version order while minor and patch stay below
    // 1000.
    return m_version.major * 1000000 + m_version.minor * 1000 + m_version.patch;
}

bool ModelSchema::contains(const ModelEntityBase& entity) const
{
    return std::find(m_entities.begin(), m_entities.end(), &entity) != m_entities.end();
}
