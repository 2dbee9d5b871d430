#include "MlxModelFactory.h"

#include "ComputeDevice.h"
#include "HubClient.h"
#include "LanguageModelContainer.h"
#include "ModelLoadError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString modelType(const QString& directory)
{
    QFile file(directory + QStringLiteral("/config.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw ModelLoadError(QStringLiteral("The model folder has no readable config.json."));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QString type = document.object().value(QStringLiteral("model_type")).toString();
    if (type.isEmpty())
        throw ModelLoadError(QStringLiteral("The model's config.json names no model type."));
    return type;
}

} // namespace

MlxModelFactory::MlxModelFactory(Kind kind)
    : m_kind(kind)
{
}

QCoro::Task<std::shared_ptr<LanguageModelContainer>> MlxModelFactory::load(
    HubClient hub, ModelConfiguration configuration, ProgressHandler progress)
{
    const QString directory = co_await hub.snapshot(configuration.id, configuration.revision, progress);
    const ComputeDevice::Scope device;
    co_return loadFromDirectory(directory);
}

std::shared_ptr<LanguageModelContainer> MlxModelFactory::loadFromDirectory(const QString& directory) const
{
    const QString type = modelType(directory);
    const QString kind = m_kind == Kind::text ? QStringLiteral("text") : QStringLiteral("vision-language");
    throw ModelLoadError(
        QStringLiteral("The on-device runtime cannot run %1 models of type \"%2\" yet.").arg(kind, type));
}
