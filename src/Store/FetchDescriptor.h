#pragma once

#include "ModelEntity.h"
#include "ModelQuery.h"

#include <type_traits>

// What to fetch of one record type:
//   FetchDescriptor<Prompt>().where(&Prompt::text, text).sortedBy(&Prompt::createdAt, SortOrder::Reverse)
template<typename Record>
class FetchDescriptor {
public:
    // Only the records whose attribute equals `value` exactly (absent equals absent).
    template<typename Value>
    FetchDescriptor& where(Value Record::*member, const std::type_identity_t<Value>& value)
    {
        m_query.filter = ModelQuery::Filter {
            entity().attributeIndex(member),
            [value](SqliteStatement& s, int i) { ModelValue<Value>::bind(s, i, value); },
            [member, value](const void* r) {
                return ModelValue<Value>::equal(static_cast<const Record*>(r)->*member, value);
            },
        };
        return *this;
    }

    // Ordered by the attribute; records that compare equal keep the order they were stored in.
    template<typename Value>
    FetchDescriptor& sortedBy(Value Record::*member, SortOrder order = SortOrder::Forward)
    {
        m_query.sort = ModelQuery::Sort { entity().attributeIndex(member), order };
        return *this;
    }

    const ModelQuery& query() const { return m_query; }

private:
    static const ModelEntityDescription<Record>& entity() { return ModelEntity<Record>::entity(); }

    ModelQuery m_query;
};
