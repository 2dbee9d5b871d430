#pragma once

#include "ModelValue.h"

#include <QByteArray>
#include <QUuid>
#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// One stored attribute of a record type, with its operations on a record seen as `void*`.
struct ModelAttribute {
    QByteArray name;
    QByteArray sqlType;
    std::any member;  // the pointer to member, to find the attribute from typed code
    std::function<void(SqliteStatement&, int, const void*)> bind;
    std::function<void(const SqliteStatement&, int, void*)> read;
    std::function<bool(const void*, const void*)> equal;
    std::function<bool(const void*, const void*)> less;
    std::function<void(void*, const void*)> assign;
};

// Describes how a record type is stored: its table and its attributes in declaration order (the
// first is the unique id). Built once per type by `ModelEntity<T>::entity()`.
class ModelEntityBase {
public:
    virtual ~ModelEntityBase() = default;

    const QByteArray& name() const { return m_name; }
    const std::vector<ModelAttribute>& attributes() const { return m_attributes; }

    virtual std::shared_ptr<void> create() const = 0;
    virtual std::shared_ptr<void> copy(const void* record) const = 0;
    virtual QUuid id(const void* record) const = 0;

protected:
    explicit ModelEntityBase(QByteArray name);
    void addAttribute(ModelAttribute attribute);

private:
    QByteArray m_name;
    std::vector<ModelAttribute> m_attributes;
};

// The typed builder: ModelEntityDescription<Prompt>("Prompt", &Prompt::id).attribute("text", &Prompt::text)...
template<typename Record>
class ModelEntityDescription : public ModelEntityBase {
public:
    ModelEntityDescription(QByteArray name, QUuid Record::*id)
        : ModelEntityBase(std::move(name))
        , m_id(id)
    {
        attribute("id", id);
    }

    template<typename Value>
    ModelEntityDescription& attribute(const QByteArray& name, Value Record::*member)
    {
        using Traits = ModelValue<Value>;
        addAttribute(ModelAttribute {
            name,
            Traits::sqlType,
            member,
            [member](SqliteStatement& s, int i, const void* r) { Traits::bind(s, i, record(r).*member); },
            [member](const SqliteStatement& s, int i, void* r) { record(r).*member = Traits::read(s, i); },
            [member](const void* a, const void* b) { return Traits::equal(record(a).*member, record(b).*member); },
            [member](const void* a, const void* b) { return Traits::less(record(a).*member, record(b).*member); },
            [member](void* to, const void* from) { record(to).*member = record(from).*member; },
        });
        return *this;
    }

    // The position of the attribute stored in `member`.
    template<typename Value>
    int attributeIndex(Value Record::*member) const
    {
        for (std::size_t i = 0; i < attributes().size(); ++i) {
            const auto* candidate = std::any_cast<Value Record::*>(&attributes()[i].member);
            if (candidate && *candidate == member)
                return int(i);
        }
        throw std::logic_error("the member is not a stored attribute of " + name().toStdString());
    }

    std::shared_ptr<void> create() const override { return std::make_shared<Record>(); }
    std::shared_ptr<void> copy(const void* r) const override { return std::make_shared<Record>(record(r)); }
    QUuid id(const void* r) const override { return record(r).*m_id; }

private:
    static Record& record(void* r) { return *static_cast<Record*>(r); }
    static const Record& record(const void* r) { return *static_cast<const Record*>(r); }

    QUuid Record::*m_id;
};

// Specialised for every stored record type, next to its mapping:
//   template<> struct ModelEntity<Prompt> { static const ModelEntityDescription<Prompt>& entity(); };
template<typename Record>
struct ModelEntity;
