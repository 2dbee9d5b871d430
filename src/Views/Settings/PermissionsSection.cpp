/*
 * Builds a static text section whose only active parts are links drawn as flat buttons. The
 * constructor lays out the captions and makes each button through link(), which also records it in
 * m_links. tintLinks() then walks that list to colour the buttons, once after construction and
 * again at each palette change, so a button made any other way would keep the ordinary button text
 * colour.
 */
#include "PermissionsSection.h"

#include "SettingsStyle.h"

#include "Model/AppConstants.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "Views/Components/SymbolColor.h"

#include <QEvent>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PermissionsSection::PermissionsSection(QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 8);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Permissions & Privacy")));
    // These are narrow literals, one with a typographic apostrophe, so they are decoded as UTF-8
    // below.
    for (const char* text : { "Accessibility is used only for user-initiated copy/paste automation in other apps.",
                              "Clipboard history is stored locally on this computer.",
                              "When you use Local or your own API key, your clipboard contents and prompts are never sent to "
                              "Quorvel\u2019s servers.",
                              "When you submit a prompt, your prompt and any included clipboard context may be sent directly to "
                              "your chosen AI provider." })
        layout->addWidget(SettingsStyle::caption(QString::fromUtf8(text)));
    auto* legal = new QHBoxLayout;
    legal->setSpacing(12);
    legal->addWidget(link(QStringLiteral("Privacy Policy"), privacyPolicyURL()));
    legal->addWidget(link(QStringLiteral("Terms of Service"), termsOfServiceURL()));
    legal->addStretch();
    layout->addLayout(legal);
    layout->addWidget(SettingsStyle::caption(QStringLiteral("Need help or want to report an issue? Contact support:")));
    // The left alignment keeps the button at its own width; without it the column would stretch it
    // across the section.
    layout->addWidget(link(supportEmailAddress(), QUrl(QStringLiteral("mailto:") + supportEmailAddress())), 0, Qt::AlignLeft);
    // Must come after the last link(), as it colours only the buttons already in the list.
    tintLinks();
}

// A flat button in the link colour, opened by the desktop.
QPushButton* PermissionsSection::link(const QString& title, const QUrl& url)
{
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setForegroundRole(QPalette::Link);
    button->setToolTip(url.toDisplayString());
    button->setProperty("url", url);
    // The lambda keeps its own copy of the URL. A click on a link whose URL is invalid does
    // nothing.
    connect(button, &QPushButton::clicked, this, [url] {
        if (url.isValid())
            Platform::workspace().openURL(url);
    });
    m_links.append(button);
    return button;
}

// A flat button draws its title in the button text colour: the readable link colour of the
// section's palette, set again when the palette changes.
void PermissionsSection::tintLinks()
{
    const QColor color = SymbolColor::link(palette());
    for (QPushButton* button : std::as_const(m_links)) {
        // Starts from the button's own palette, so only the title colour changes.
        QPalette colours = button->palette();
        colours.setColor(QPalette::ButtonText, color);
        button->setPalette(colours);
    }
}

void PermissionsSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Tinting sets the palettes of the buttons, not of this widget, so it doesn't bring the event
    // back here.
    if (event->type() == QEvent::PaletteChange)
        tintLinks();
}
