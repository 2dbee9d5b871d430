#pragma once

#include "ModelEntity.h"

#include <QtGlobal>
#include <vector>

// The record types of a store, in order, and the schema's version.
class ModelSchema {
public:
    struct Version {
        int major = 1;
        int minor = 0;
        int patch = 0;
    };

    ModelSchema(std::vector<const ModelEntityBase*> entities, Version version);

    template<typename... Records>
    static ModelSchema of(Version version)
    {
        return ModelSchema({ &ModelEntity<Records>::entity()... }, version);
    }

    const std::vector<const ModelEntityBase*>& entities() const { return m_entities; }
    Version version() const { return m_version; }
    // The version as one number, as the store file keeps it.
    qint32 storedVersion() const;
    bool contains(const ModelEntityBase& entity) const;

private:
    std::vector<const ModelEntityBase*> m_entities;
    Version m_version;
};
