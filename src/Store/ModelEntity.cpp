#include "ModelEntity.h"

#include <QRegularExpression>

namespace {

// Names become SQL identifiers, so only plain ones are accepted.
void requirePlainName(const QByteArray& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(QString::fromLatin1(name)).hasMatch())
        throw std::logic_error("not a plain name for a stored entity or attribute: " + name.toStdString());
}

} // namespace

ModelEntityBase::ModelEntityBase(QByteArray name)
    : m_name(std::move(name))
{
    requirePlainName(m_name);
}

void ModelEntityBase::addAttribute(ModelAttribute attribute)
{
    requirePlainName(attribute.name);
    // Changed attributes are tracked as bits of a 64-bit mask.
    if (m_attributes.size() == 64)
        throw std::logic_error("a stored entity has at most 64 attributes");
    m_attributes.push_back(std::move(attribute));
}
