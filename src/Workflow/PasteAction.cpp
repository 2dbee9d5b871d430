/*
 * Turns a list of clipboard items into the pastes that reproduce it, and writes one such paste to
 * a pasteboard. The image paths are collected first and their bytes read next; both steps carry
 * each item's position in the list, by which the plan then matches bytes to items.
 */
#include "PasteAction.h"

#include "Model/ClipboardImage.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"

#include <QFile>

namespace {

const QString runSeparator = QStringLiteral("\n");

using TextRun = std::vector<std::pair<QString, std::optional<ClipboardRichText>>>;

void flush(TextRun& run, std::vector<PasteAction>& actions)
{
    // Two images in a row, or a list that ends with an image, reach this with no text gathered and
    // must not yield an empty paste.
    if (run.empty())
        return;
    QStringList texts;
    for (const auto& entry : run)
        texts << entry.first;
    actions.push_back(PasteAction::text(texts.join(runSeparator), ClipboardRichText::combined(run, runSeparator)));
    run.clear();
}

} // namespace

PasteAction PasteAction::text(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    PasteAction action;
    action.m_text = text;
    action.m_richText = richText;
    return action;
}

PasteAction PasteAction::image(const QByteArray& png)
{
    PasteAction action;
    action.m_png = png;
    return action;
}

std::vector<PasteAction> PasteAction::plan(const std::vector<ClipboardItem>& items, const ImageData& images, bool asPlainText)
{
    std::vector<PasteAction> actions;
    TextRun run;
    for (int position = 0; position < int(items.size()); ++position) {
        const ClipboardItem& item = items[std::size_t(position)];
        if (item.isText()) {
            run.emplace_back(item.text(), asPlainText ? std::nullopt : item.richText());
            continue;
        }
        // With data for position 2, the items A, B, image, C give three pastes: A and B joined,
        // the image, then C. Without that data they give two, and C still stays apart from A and
        // B.
        flush(run, actions);
        if (const auto png = images.constFind(position); png != images.constEnd())
            actions.push_back(image(*png));
    }
    flush(run, actions);
    return actions;
}

PasteAction::ImageFiles PasteAction::imageFiles(const std::vector<ClipboardItem>& items)
{
    ImageFiles files;
    for (int position = 0; position < int(items.size()); ++position) {
        const auto& image = items[std::size_t(position)].image();
        if (image && image->diskURL())
            files.emplace_back(position, image->diskURL()->toLocalFile());
    }
    return files;
}

PasteAction::ImageData PasteAction::readImageFiles(const ImageFiles& files)
{
    ImageData data;
    for (const auto& [position, path] : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            data.insert(position, file.readAll());
    }
    return data;
}

bool PasteAction::write(Pasteboard& pasteboard) const
{
    // The presence of PNG data decides the kind, so an empty text is still written as text.
    if (!m_png)
        return ClipboardRichText::write(m_text, m_richText, pasteboard);
    PasteboardItem item;
    item.setData(PasteboardType::png, *m_png);
    return pasteboard.writeItem(item);
}
