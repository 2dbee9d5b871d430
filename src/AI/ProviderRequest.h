#pragma once

#include "ContentBlock.h"
#include "PreparedRequest.h"
#include "TransformResult.h"

#include "Model/AppSettings.h"
#include "Model/ClipboardItem.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipboardImage;

// What every provider request shares: the context items, the content blocks with their markers,
// the one system prompt and the output budget.

// The context items of a request; none is the same as an empty list. Of a text entry only the
// plain string is sent, never its rich text.
using ProviderContextItems = std::optional<std::vector<ClipboardItem>>;

namespace ProviderRequest {

inline constexpr int outputTokenBudget = 32000;
inline constexpr double jpegCompressionFactor = 0.82;

const QString& transformationSystemPrompt();

// The context items' blocks in order (texts trimmed, blank ones dropped, wrapped in target
// markers only when the target is empty), then the target block when there is a target, then
// the instruction block. The first image that can't be prepared throws `provider`'s
// imageEncodingFailed.
QCoro::Task<std::vector<ContentBlock>> buildContentBlocks(AppSettings::CustomProvider provider, QString targetText,
                                                          QString instruction, ProviderContextItems contextItems);

// The opening every vendor's rewrite shares: the vendor's key (`provider`'s apiKeyNotSet when
// none is stored), the model id the settings name (modelNotSelected when blank, read once the key
// is there) and the content blocks.
QCoro::Task<PreparedRequest> prepare(AppSettings::CustomProvider provider, std::function<std::optional<QString>()> currentModelId,
                                     QString targetText, QString instruction, ProviderContextItems contextItems);

// The text blocks: a context text trimmed (none when blank) and wrapped in target markers when
// there is no target; the target; the instruction.
std::optional<QString> contextTextBlock(const QString& text, const QString& targetText);
QString targetBlock(const QString& targetText);
QString instructionBlock(const QString& instruction);

// The upload form of an image: its medium rendition as JPEG on white, base64; nothing when the
// image has no medium rendition or it can't be encoded.
QCoro::Task<std::optional<QByteArray>> jpegBase64(std::shared_ptr<ClipboardImage> image);

} // namespace ProviderRequest
