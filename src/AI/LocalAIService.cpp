/*
 * Rewrites text with a language model on this device and manages the model folders on disk. A
 * request picks its model by whether an image is at hand, builds a prompt, gets the loaded model
 * from LocalModelHolder and generates on the holder's worker thread. The storage side finds
 * complete and partial downloads by walking the models folder anew on each call, so nothing here
 * has to be kept in step with the disk. A folder and its model id translate into each other
 * through modelIdentifier() and repositoryDirectory(). Deleting goes through the holder first, to
 * unload the model.
 */
#include "LocalAIService.h"

#include "LocalModelHolder.h"

#include "Model/AppSettings.h"
#include "Model/ClipboardImage.h"
#include "Platform/OwnFolderRemoval.h"
#include "Runtime/ChatSession.h"
#include "Runtime/ComputeDevice.h"
#include "Runtime/HubClient.h"
#include "Runtime/HubFile.h"
#include "Runtime/ModelFolder.h"
#include "Runtime/RunOnThread.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

// Visits every entry below a folder, depth first in name order, without following links into
// other folders. Hidden entries, and everything below hidden folders, are skipped unless asked for.
void walk(const QString& folder, bool includeHidden, const std::function<void(const QFileInfo&)>& visit)
{
    // System brings in broken links and special files too, so visitors check the kind of entry
    // themselves.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden)
        filters |= QDir::Hidden;
    const QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Name);
    for (const QFileInfo& entry : entries) {
        visit(entry);
        if (entry.isDir() && !entry.isSymLink())
            walk(entry.filePath(), includeHidden, visit);
    }
}

// isFile() follows links, so without the second test a link would be counted with the size of its
// target.
bool isRegularFile(const QFileInfo& entry) { return entry.isFile() && !entry.isSymLink(); }

bool hasSizedExtension(const QString& name)
{
    const QString extension = QFileInfo(name).suffix();
    return extension == QLatin1String("safetensors") || extension == QLatin1String("json");
}

// The path below a base folder, or the last component when the path is not below it.
QString relativeKey(const QString& path, const QString& base)
{
    // Cleaned first so that the comparison of plain text holds: base "/m/" and path "/m/org/repo/"
    // give "/org/repo", then "org/repo". The base itself gives an empty key.
    const QString standardPath = QDir::cleanPath(path);
    const QString standardBase = QDir::cleanPath(base);
    if (!standardPath.startsWith(standardBase))
        return QFileInfo(standardPath).fileName();
    QString rest = standardPath.mid(standardBase.size());
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return rest;
}

void keepLarger(QHash<QString, qint64>& sizes, const QString& key, qint64 size)
{
    // operator[] adds a missing key with 0, so a first size is simply stored.
    qint64& stored = sizes[key];
    stored = std::max(stored, size);
}

// A name without its last path extension: "a.json.tag" becomes "a.json".
QString withoutExtension(const QString& name)
{
    // A dot in front is part of the name: ".json" stays as it is.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

void removeFolder(const QString& path)
{
    // Throws when something cannot be removed, which may leave the folder half deleted; a missing
    // folder is no error.
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()));
}

} // namespace

std::optional<QString> LocalAIService::modelsDirectory() { return HubClient::defaultClient().modelsDirectory(); }

bool LocalAIService::isBuiltInModel(const QString& id)
{
    return id == AppSettings::rawValue(AppSettings::LocalModelOption::qwen35_2B_6bit);
}

qint64 LocalAIService::gpuCacheLimit(double parameterCount)
{
    // 4096 * 2^-20 is 1/256, so this is sqrt(billions of parameters) * 140 / 256 GiB, rounded to
    // hundredths. For 2e9 parameters: 1.4142 * 140 / 256 = 0.7734, rounded to 0.77 GiB, or
    // 826781204 bytes.
    const double gibibytes = std::round(std::sqrt(parameterCount / 1e9) * 140.0 * 4096.0 * std::pow(2.0, -20) * 100.0) / 100.0;
    const double bytes = gibibytes * 1024.0 * 1024.0 * 1024.0;
    // Converting a double outside the range of qint64 is undefined, so it is refused first. 2^63
    // itself does not fit, -2^63 does. A negative count arrives here as NaN from the square root.
    if (!std::isfinite(bytes) || bytes >= 0x1p63 || bytes < -0x1p63)
        throw std::out_of_range("gpuCacheLimit: the limit does not fit a 64-bit byte count");
    return static_cast<qint64>(bytes);
}

LocalModelSpec LocalAIService::modelSpec(const QString& id)
{
    constexpr qint64 otherModelCacheLimit = 512LL * 1024 * 1024;
    constexpr double builtInModelParameterCount = 2'000'000'000.0;
    // Any id is accepted, with no look at the disk. Ids other than the built-in one get a
    // text-only setup and the flat 512 MiB limit.
    const bool builtIn = isBuiltInModel(id);
    LocalModelSpec spec;
    spec.configuration.id = id;
    spec.configuration.extraEOSTokens = { builtIn ? QStringLiteral(" ") : QStringLiteral("<end_of_turn>") };
    spec.visionLanguage = builtIn;
    spec.cacheLimit = builtIn ? gpuCacheLimit(builtInModelParameterCount) : otherModelCacheLimit;
    return spec;
}

std::optional<QString> LocalAIService::repositoryDirectory(const QString& id)
{
    return HubClient::defaultClient().repositoryDirectory(id);
}

bool LocalAIService::isModelDirectory(const QString& directory) { return ModelFolder::isComplete(directory); }

QStringList LocalAIService::downloadedModelDirectories()
{
    const std::optional<QString> models = modelsDirectory();
    if (!models)
        return {};
    QStringList directories;
    // Hidden folders are left out. The walk goes on below a match, so a complete folder inside
    // another is listed as well.
    walk(*models, false, [&](const QFileInfo& entry) {
        if (entry.isDir() && isModelDirectory(entry.filePath()))
            directories.append(entry.filePath());
    });
    return directories;
}

QString LocalAIService::modelIdentifier(const QString& directory)
{
    const std::optional<QString> models = modelsDirectory();
    const QString key = models ? relativeKey(directory, *models) : QString();
    // An empty key means that there is no models folder or that `directory` is that folder; its
    // own name is used then.
    return key.isEmpty() ? QFileInfo(QDir::cleanPath(directory)).fileName() : key;
}

qint64 LocalAIService::localDirectorySize(const QString& directory)
{
    qint64 total = 0;
    walk(directory, false, [&](const QFileInfo& entry) {
        if (isRegularFile(entry))
            total += entry.size();
    });
    return total;
}

void LocalAIService::sortByDisplayName(QList<DownloadedModel>& models)
{
    // The "C" locale of a bare session compares code points only; English keeps numbers by value.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
    // Puts "Model 9" before "Model 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so models with equal names keep the order they came in, complete ones before partial
    // ones in installedModels().
    std::stable_sort(models.begin(), models.end(), [&](const DownloadedModel& a, const DownloadedModel& b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
}

QStringList LocalAIService::partialModelDirectories()
{
    const std::optional<QString> models = modelsDirectory();
    if (!models)
        return {};
    QStringList directories;
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    // Looks exactly two levels down, at organisation/repository, and skips links at both.
    for (const QFileInfo& organisation : QDir(*models).entryInfoList(folders, QDir::Name)) {
        for (const QFileInfo& repository : QDir(organisation.filePath()).entryInfoList(folders, QDir::Name)) {
            if (isPartialModelDirectory(repository.filePath()))
                directories.append(repository.filePath());
        }
    }
    return directories;
}

bool LocalAIService::isPartialModelDirectory(const QString& directory)
{
    const QString id = modelIdentifier(directory);
    const std::optional<QString> repository = repositoryDirectory(id);
    // The id has to lead back to this very folder, which rules out folders that merely sit
    // somewhere in the tree. Something must have been downloaded as well, so an empty folder is no
    // partial model.
    return repository && QDir::cleanPath(*repository) == QDir::cleanPath(directory) && !isModelDirectory(directory)
        && downloadedBytes(id) > 0;
}

QList<LocalAIService::DownloadedModel> LocalAIService::installedModels()
{
    QList<DownloadedModel> models;
    const auto add = [&models](const QString& directory, qint64 size, bool complete) {
        const QString id = modelIdentifier(directory);
        const std::optional<AppSettings::LocalModelOption> option = AppSettings::localModelOption(id);
        models.append({ id, option ? AppSettings::displayName(*option) : id, QUrl::fromLocalFile(directory), size, complete });
    };
    for (const QString& directory : downloadedModelDirectories())
        add(directory, localDirectorySize(directory), true);
    // What a partial download has so far is mostly in its unfinished, hidden files.
    for (const QString& directory : partialModelDirectories())
        add(directory, downloadedBytes(modelIdentifier(directory)), false);
    sortByDisplayName(models);
    return models;
}

ModelStorage LocalAIService::storage()
{
    const std::optional<QString> models = modelsDirectory();
    if (!models)
        return {};
    // The folder may not be made yet: the disk is the one of its nearest existing parent.
    QString existing = QDir::cleanPath(*models);
    // Climbs until a folder exists: with "/data/models" not made yet, "/data" is asked. At the
    // root path() returns its own input, which ends the loop.
    while (!QFileInfo(existing).isDir() && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    const QStorageInfo disk(existing);
    return { *models, disk.isValid() ? std::optional<qint64>(disk.bytesAvailable()) : std::nullopt };
}

QCoro::Task<> LocalAIService::downloadModel(QString id, ProgressHandler progress, std::shared_ptr<CancelHandle> stop)
{
    co_await LocalModelHolder::shared().download(modelSpec(id), std::move(progress), std::move(stop));
}

QCoro::Task<> LocalAIService::deleteModel(DownloadedModel model)
{
    // Unloaded before its files go, and even when the checks below then refuse the folder.
    co_await LocalModelHolder::shared().unload();
    const std::optional<QString> models = modelsDirectory();
    if (!models)
        co_return;
    const QString folder = QDir::cleanPath(model.directoryURL.toLocalFile());
    const QString modelsFolder = QDir::cleanPath(*models);
    // The slash matters: with models in "/m", "/m2/x" would pass a bare prefix test. cleanPath()
    // has resolved any "..", so "/m/../x" fails here too. An organisation folder lies inside but
    // is neither a complete nor a partial model, so it is left alone.
    if (folder == modelsFolder || !folder.startsWith(modelsFolder + QLatin1Char('/'))
        || !(isModelDirectory(folder) || isPartialModelDirectory(folder)) || !QFileInfo(folder).isDir())
        co_return;
    removeFolder(folder);
}

QCoro::Task<> LocalAIService::deleteAllModels()
{
    co_await LocalModelHolder::shared().unload();
    // A models folder that is a link to somewhere else is refused, never followed.
    if (const std::optional<QString> models = modelsDirectory())
        OwnFolderRemoval::remove(*models, QFileInfo(*models).absolutePath());
}

bool LocalAIService::isModelDownloaded(const QString& id)
{
    const std::optional<QString> repository = repositoryDirectory(id);
    return repository && isModelDirectory(*repository);
}

QHash<QString, qint64> LocalAIService::completeFileSizes(const QString& repositoryDirectory)
{
    QHash<QString, qint64> sizes;
    walk(repositoryDirectory, false, [&](const QFileInfo& entry) {
        if (isRegularFile(entry) && hasSizedExtension(entry.fileName()))
            keepLarger(sizes, relativeKey(entry.filePath(), repositoryDirectory), entry.size());
    });
    return sizes;
}

QHash<QString, qint64> LocalAIService::partialFileSizes(const QString& repositoryDirectory)
{
    const QString partials = HubClient::partialDirectory(repositoryDirectory);
    QHash<QString, qint64> sizes;
    // Hidden entries are included here, unlike in completeFileSizes(), because unfinished files
    // live among them.
    walk(partials, true, [&](const QFileInfo& entry) {
        if (entry.suffix() != QLatin1String("incomplete") || !isRegularFile(entry))
            return;
        // "model.json.tag.incomplete" loses two extensions and becomes "model.json". The key is
        // then the one the finished file has below the repository, which lets downloadedBytes()
        // match the two.
        const QString finishedName = withoutExtension(withoutExtension(entry.fileName()));
        if (hasSizedExtension(finishedName))
            keepLarger(sizes, relativeKey(entry.path() + QLatin1Char('/') + finishedName, partials), entry.size());
    });
    return sizes;
}

qint64 LocalAIService::downloadedBytes(const QString& id)
{
    const std::optional<QString> repository = repositoryDirectory(id);
    if (!repository)
        return 0;
    // Merged by path with the larger size kept, so a file present in both forms counts once: 100
    // bytes finished and 40 partial give 100, not 140.
    QHash<QString, qint64> sizes = completeFileSizes(*repository);
    const QHash<QString, qint64> partial = partialFileSizes(*repository);
    for (auto it = partial.begin(); it != partial.end(); ++it)
        keepLarger(sizes, it.key(), it.value());
    qint64 total = 0;
    for (qint64 size : std::as_const(sizes))
        total += size;
    return total;
}

QCoro::Task<std::optional<qint64>> LocalAIService::remoteModelSize(QString id)
{
    const HubClient hub = HubClient::defaultClient();
    const QString revision = modelSpec(id).configuration.revision;
    QList<HubFile> files;
    try {
        files = co_await hub.listFiles(id, revision);
    } catch (const std::exception&) {
        // Failing to get the listing means an unknown size, not an error for the caller.
        co_return std::nullopt;
    }
    // The same listing tells whether the model on disk is still the hub's.
    hub.noteListing(id, revision, files);
    // Leaves the same kinds of file that downloadedBytes() counts, so the two sizes can be
    // compared. It has to come after noteListing(), which gets the full list.
    files.removeIf([](const HubFile& file) {
        return !file.path.endsWith(QLatin1String(".safetensors")) && !file.path.endsWith(QLatin1String(".json"));
    });
    const std::optional<qint64> total = HubClient::totalSize(files);
    // A total of 0 is reported as unknown.
    co_return total && *total >= 1 ? total : std::nullopt;
}

size_t qHash(const LocalAIService::DownloadedModel& model, size_t seed)
{
    // The completeness flag is not mixed in; models differing only there share a hash, which costs
    // a collision at most.
    return qHashMulti(seed, model.id, model.displayName, model.directoryURL, model.sizeBytes);
}

namespace {

// The file of an image item, when it still exists.
std::optional<QUrl> existingImageFile(const ClipboardItem& item)
{
    if (!item.isImage() || !item.image() || !item.image()->diskURL())
        return std::nullopt;
    const QUrl& url = *item.image()->diskURL();
    return QFileInfo::exists(url.toLocalFile()) ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace

QString LocalAIService::modelId(const ContextItems& contextItems)
{
    const std::vector<ClipboardItem> items = contextItems.value_or(std::vector<ClipboardItem> {});
    // Uses the same test as imageInputs(), so an image whose file is gone does not call for the
    // image model.
    const bool hasImage = std::any_of(items.begin(), items.end(), [](const ClipboardItem& item) {
        return existingImageFile(item).has_value();
    });
    return hasImage ? AppSettings::currentLocalImageModelId() : AppSettings::currentLocalTextModelId();
}

QString LocalAIService::promptText(const QString& targetText, const QString& instruction, const ContextItems& contextItems)
{
    // The order is context texts, target, instruction, with an empty line between blocks. A
    // context item that yields no block is skipped and an empty target is left out, but the
    // instruction is there in any case.
    QStringList blocks;
    for (const ClipboardItem& item : contextItems.value_or(std::vector<ClipboardItem> {})) {
        if (!item.isText())
            continue;
        if (const std::optional<QString> block = ProviderRequest::contextTextBlock(item.text(), targetText))
            blocks.append(*block);
    }
    if (!targetText.isEmpty())
        blocks.append(ProviderRequest::targetBlock(targetText));
    blocks.append(ProviderRequest::instructionBlock(instruction));
    return blocks.join(QStringLiteral("\n\n"));
}

QList<QUrl> LocalAIService::imageInputs(const ContextItems& contextItems)
{
    QList<QUrl> images;
    for (const ClipboardItem& item : contextItems.value_or(std::vector<ClipboardItem> {})) {
        if (const std::optional<QUrl> file = existingImageFile(item))
            images.append(*file);
    }
    return images;
}

GenerateParameters LocalAIService::generateParameters()
{
    GenerateParameters parameters;
    parameters.maxTokens = ProviderRequest::outputTokenBudget;
    return parameters;
}

std::optional<QSize> LocalAIService::imageResize(const QString& modelId)
{
    return isBuiltInModel(modelId) ? std::optional<QSize>(QSize(384, 384)) : std::nullopt;
}

QString LocalAIService::cleanedReply(const QString& reply)
{
    // Cuts at the first marker: "Hi <end_of_turn>more" becomes "Hi". A reply that starts with it
    // becomes empty, which transformText() treats as a failure.
    const qsizetype end = reply.indexOf(QLatin1String("<end_of_turn>"));
    return (end >= 0 ? reply.left(end) : reply).trimmed();
}

QCoro::Task<TransformResult> LocalAIService::transformText(QString targetText, QString instruction,
    ContextItems contextItems, ProgressHandler progress, std::function<void()> modelReady, std::shared_ptr<CancelHandle> stop)
{
    const QString id = modelId(contextItems);
    // The image model from the settings may be another than the built-in one; it then gets the
    // prompt without the images.
    const bool takesImages = isBuiltInModel(id);
    const QString prompt = promptText(targetText, instruction, contextItems);
    const QList<QUrl> images = takesImages ? imageInputs(contextItems) : QList<QUrl> {};

    LocalModelHolder& holder = LocalModelHolder::shared();
    std::shared_ptr<LanguageModelContainer> container = co_await holder.loadContainer(modelSpec(id), progress, stop);
    if (modelReady)
        modelReady();
    // The session takes this request's hold on the model to the worker and lets go of it there,
    // so a model unloaded meanwhile is freed on the thread that owns it.
    const QString reply = co_await runOnThread<QString>(holder.workerThread(), [&]() -> QCoro::Task<QString> {
        // Declared before the session, so it is destroyed after it and still covers the session's
        // cleanup. The captured references hold because this coroutine stays suspended until the
        // reply is there.
        const ComputeDevice::Scope device;
        ChatSession session(std::move(container), ProviderRequest::transformationSystemPrompt(), generateParameters(), imageResize(id));
        co_return session.respond(prompt, images, {}, stop);
    });
    // Reached only after a reply; a generation that throws skips it.
    co_await holder.markUsed();
    const QString answer = cleanedReply(reply);
    // A stopped request's answer is dropped anyway; any other empty one is the model failing.
    if (answer.isEmpty() && !CancelHandle::isCancelled(stop))
        throw std::runtime_error(emptyAnswerMessage);
    co_return TransformResult { answer, false };
}
