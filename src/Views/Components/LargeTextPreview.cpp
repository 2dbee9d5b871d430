/*
 * Turns a piece of content into a read-only configuration of the text view and applies it again
 * when the rich text setting changes. The constructor, show and the settings listener all build
 * through configurationFor; a font change takes the shorter path of applyFont. m_content keeps the
 * last content shown, so the listener can rebuild without asking the owner.
 */
#include "LargeTextPreview.h"

#include "Model/AppSettingsStore.h"
#include "PanelFont.h"
#include "Platform/UserDefaultsChanges.h"

#include <QApplication>
#include <QFontDatabase>

LargeTextPreview::LargeTextPreview(const Content& content, QWidget* parent)
    : TextKitTextView(configurationFor(content, AppSettingsStore::shared().richTextSupportEnabled()), parent)
    , m_content(content)
{
    connect(&UserDefaultsChanges::shared(), &UserDefaultsChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String("richTextSupportEnabled"))
            show(m_content);
    });
    PanelFont::onChange(this, [this] { applyFont(defaultFont()); });
}

void LargeTextPreview::show(const Content& content)
{
    m_content = content;
    apply(configurationFor(content, AppSettingsStore::shared().richTextSupportEnabled()));
}

// Static, because the constructor needs the result for its base class before any member exists;
// the setting comes in as an argument.
TextKitTextView::Configuration LargeTextPreview::configurationFor(const Content& content, bool richTextSupportEnabled)
{
    Configuration configuration;
    configuration.text = content.text;
    configuration.richText = richTextSupportEnabled ? content.richText : std::nullopt;
    configuration.characterLimit = content.characterLimit;
    configuration.richTextMaximumFontSize = content.richTextMaximumFontSize;
    configuration.font = defaultFont();
    configuration.isEditable = false;
    configuration.isSelectable = true;
    configuration.allowsUndo = false;
    configuration.textContainerInset = QSizeF(4, 4);
    configuration.lineFragmentPadding = 0;
    configuration.autohidesScrollers = true;
    configuration.scrollToTopOnTextChange = true;
    return configuration;
}

QFont LargeTextPreview::defaultFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font().pointSizeF());
    return font;
}
