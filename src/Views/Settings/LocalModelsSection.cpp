/*
 * Offers the on-device model choices and lists the downloaded models, with all values drawn from
 * one form model. Menu choices and button clicks call that model, and its changed signal runs
 * refresh. Rows are rebuilt only when the models or the running download differ from m_shownModels
 * and m_shownActivity, the copies taken at the last rebuild; otherwise they are updated in place.
 * Rows are found by layout position and their parts by object name, so refresh relies on what
 * rebuildRows and makeRow set up.
 */
#include "LocalModelsSection.h"

#include "SettingsStyle.h"

#include "Model/AppConstants.h"
#include "Views/Components/SymbolColor.h"
#include "Views/Components/SymbolIcons.h"
#include "Workflow/AIProviderFormModel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

using Option = AppSettings::LocalModelOption;

namespace {

// Shared by the constructor and changeEvent, so the button keeps its symbol when the icon is
// tinted anew.
const QString refreshSymbol = QStringLiteral("arrow.clockwise");

// Each item shows the display name and carries the raw value as data. The handlers pass that value
// to the model, and select() finds the item by it, so the visible names can change freely.
QComboBox* optionMenu(const std::vector<Option>& options, const QString& accessibleName)
{
    auto* menu = new QComboBox;
    menu->setAccessibleName(accessibleName);
    for (const Option option : options)
        menu->addItem(AppSettings::displayName(option), AppSettings::rawValue(option));
    return menu;
}

QIcon symbolIcon(const QString& symbol, const QColor& color)
{
    return QIcon(SymbolIcons::tintedPixmap(symbol, 12, color, 2.0));
}

// The button has an icon but no text, so the tooltip also serves as its name for screen readers.
QToolButton* symbolButton(const QString& symbol, const QColor& color, const QString& toolTip)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, color));
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(20, 20);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

// Shows a value from the model without the menu emitting any signal for it. A value that no item
// carries gives index -1, which clears the selection.
void select(QComboBox* menu, const QVariant& value)
{
    const QSignalBlocker blocker(menu);
    menu->setCurrentIndex(menu->findData(value));
}

} // namespace

// The rows' layout is created on m_rows inside the initialiser list, which works because m_rows is
// declared before m_rowsLayout. Several widgets start without a parent and get one when they are
// placed in a layout.
LocalModelsSection::LocalModelsSection(AIProviderFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_textModel(optionMenu(AppSettings::allLocalModelOptions(), QStringLiteral("Text model")))
    , m_imageModel(optionMenu(AppSettings::selectableLocalModelOptions(), QStringLiteral("Image model")))
    , m_unload(new QComboBox)
    , m_license(SettingsStyle::caption({}))
    , m_empty(SettingsStyle::caption(QStringLiteral("No local models are currently downloaded.")))
    , m_refresh(symbolButton(refreshSymbol, SymbolColor::secondary(palette()),
                             QStringLiteral("Refresh downloaded models")))
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 12);
    layout->addLayout(SettingsStyle::formRow(QStringLiteral("Text model"), m_textModel));
    layout->addLayout(SettingsStyle::formRow(QStringLiteral("Image model"), m_imageModel));
    m_license->setTextFormat(Qt::RichText);
    // Without this a click on the link would only emit linkActivated and open nothing.
    m_license->setOpenExternalLinks(true);
    m_license->setText(licenseText(SymbolColor::link(palette())));
    layout->addWidget(m_license);
    layout->addWidget(SettingsStyle::caption(QStringLiteral(
        "Text model is used when the selection has no images; image model is used when it includes images.")));
    m_unload->setAccessibleName(QStringLiteral("Unload model after"));
    // The minutes are the item data, and 0 is the value behind "Never".
    for (const auto& [minutes, label] : { std::pair(0, "Never"), std::pair(5, "5 minutes"), std::pair(15, "15 minutes (default)"),
                                          std::pair(30, "30 minutes") })
        m_unload->addItem(QString::fromLatin1(label), minutes);
    layout->addLayout(SettingsStyle::formRow(QStringLiteral("Unload model after"), m_unload));
    layout->addWidget(SettingsStyle::caption(QStringLiteral("After this much idle time, the model pauses and frees up memory.")));
    layout->addWidget(SettingsStyle::caption(QStringLiteral(
        "Runs on this computer. The model is downloaded once from the internet, then runs locally. No API key.")));
    layout->addWidget(makeDownloadedList());

    connect(m_textModel, &QComboBox::activated, this,
            [this](int index) { m_model.setLocalTextModelId(m_textModel->itemData(index).toString()); });
    connect(m_imageModel, &QComboBox::activated, this,
            [this](int index) { m_model.setLocalImageModelId(m_imageModel->itemData(index).toString()); });
    connect(m_unload, &QComboBox::activated, this,
            [this](int index) { m_model.setUnloadAfterMinutes(m_unload->itemData(index).toLongLong()); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_model.refreshDownloadedModels(); });
    connect(&m_model, &AIProviderFormModel::changed, this, &LocalModelsSection::refresh);
    // m_shownModels starts out empty. With no models and an idle download state the first refresh
    // therefore builds no rows and just shows the empty caption.
    refresh();
}

// The built-in model's name is ours, yet escaped like any text that reaches rich text. The link's
// colour is written out: rich text otherwise keeps the link colour of the moment it was set.
QString LocalModelsSection::licenseText(const QColor& linkColor)
{
    // All three values go into a single arg call, which replaces the markers in one pass. With
    // chained calls, a percent-encoded part of the URL such as %20 could be taken for a marker.
    return QStringLiteral("%1 is licensed under <a href=\"%2\" style=\"color: %3;\">Apache-2.0</a>.")
        .arg(AppSettings::displayName(AppSettings::LocalModelOption::qwen35_2B_6bit).toHtmlEscaped(),
             localModelLicenseURL().toString(QUrl::FullyEncoded).toHtmlEscaped(), linkColor.name());
}

// Meant to be called once, from the constructor: it places the member widgets m_refresh, m_empty
// and m_rows, and a second call would pull them out of the first list.
QWidget* LocalModelsSection::makeDownloadedList()
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel* title = SettingsStyle::title(QStringLiteral("Downloaded models"));
    header->addWidget(title);
    header->addWidget(m_refresh);
    header->addStretch();
    column->addLayout(header);
    column->addWidget(m_empty);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    column->addWidget(m_rows);
    return list;
}

// The refresh symbol and the licence link take their colours from the palette, so they follow a
// change of theme.
void LocalModelsSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The event arrives after the new palette is in place, so palette() already gives the new
        // colours here.
        m_refresh->setIcon(symbolIcon(refreshSymbol, SymbolColor::secondary(palette())));
        m_license->setText(licenseText(SymbolColor::link(palette())));
    }
}

// The object name set in makeRow is the only link to the buttons, so both places must use the same
// one.
QList<QToolButton*> LocalModelsSection::deleteButtons() const
{
    return m_rows->findChildren<QToolButton*>(QStringLiteral("deleteModel"));
}

// Rows without a "Resume" button add nothing to the list, so an index here need not match the same
// index in deleteButtons().
QList<QPushButton*> LocalModelsSection::resumeButtons() const
{
    return m_rows->findChildren<QPushButton*>(QStringLiteral("resumeDownload"));
}

QStringList LocalModelsSection::statusTexts() const
{
    QStringList texts;
    for (const QLabel* label : m_rows->findChildren<QLabel*>(QStringLiteral("modelStatus")))
        texts << label->text();
    return texts;
}

// Brings the menus up to date, then the list in two stages: the rows are rebuilt if needed, and
// after that the texts and buttons of old and new rows alike are set by the same loop.
void LocalModelsSection::refresh()
{
    select(m_textModel, m_model.localTextModelId());
    select(m_imageModel, m_model.localImageModelId());
    select(m_unload, m_model.unloadAfterMinutes());
    m_license->setVisible(m_model.showsLicenseLine());
    // A download's progress changes only the lines under the names.
    const AIProviderFormModel::DownloadActivity& activity = m_model.downloadActivity();
    // makeRow decides on the "Resume" button when it builds a row, so a download that starts,
    // stops or moves to another model needs new rows. While the same download merely advances,
    // none of the three tests is true and the widgets stay.
    if (m_shownModels != m_model.downloadedModels() || m_shownActivity.busy != activity.busy
        || m_shownActivity.modelId != activity.modelId)
        rebuildRows();
    m_empty->setVisible(m_shownModels.isEmpty());
    m_rows->setVisible(!m_shownModels.isEmpty());
    // Row and model share an index because rebuildRows adds the rows in list order. Its closing
    // caption comes after them: with two models the rows are items 0 and 1 and the caption is item
    // 2, which the loop does not reach.
    for (int row = 0; row < m_shownModels.size(); ++row) {
        const LocalAIService::DownloadedModel& model = m_shownModels.at(row);
        const QWidget* widget = m_rowsLayout->itemAt(row)->widget();
        widget->findChild<QLabel*>(QStringLiteral("modelStatus"))->setText(m_model.statusText(model));
        // A running deletion disables the trash button in every row, a running download only the
        // one of its own model.
        widget->findChild<QToolButton*>(QStringLiteral("deleteModel"))->setEnabled(!m_model.isDeletingModel() && !m_model.isDownloading(model));
        // A null result is normal here, since makeRow leaves the button out for complete models.
        // The status label and trash button exist in each row and need no check.
        if (auto* resume = widget->findChild<QPushButton*>(QStringLiteral("resumeDownload")))
            resume->setEnabled(m_model.canResumeDownload(model));
    }
}

// Rows are few (the models on this computer): one small widget each.
void LocalModelsSection::rebuildRows()
{
    // The copies are taken before the rows are made from them, so the next refresh compares
    // against what is on screen.
    m_shownModels = m_model.downloadedModels();
    m_shownActivity = m_model.downloadActivity();
    // takeAt only detaches an item, so the widget and the item are deleted separately. The loop
    // ends when the layout is empty and takeAt returns null.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const LocalAIService::DownloadedModel& downloaded : m_shownModels)
        m_rowsLayout->addWidget(makeRow(downloaded));
    m_rowsLayout->addWidget(SettingsStyle::caption(QStringLiteral("Deleting a model also unloads the current local model from memory.")));
}

// The name over its size or download state; "Resume" for a partly downloaded model whose download
// is not running, and the trash button.
QWidget* LocalModelsSection::makeRow(const LocalAIService::DownloadedModel& model)
{
    // The row has no parent until rebuildRows adds it to the layout of m_rows, which then owns it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(model.displayName);
    // Keeps a name with markup characters from being read as rich text, which a label's automatic
    // format could do.
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    QLabel* status = SettingsStyle::caption({});
    // The label starts empty; refresh finds it by this name and fills it in after the rebuild.
    status->setObjectName(QStringLiteral("modelStatus"));
    // One line, however narrow the name above it.
    status->setWordWrap(false);
    texts->addWidget(status);
    layout->addLayout(texts);
    if (!model.isComplete && !m_model.isDownloading(model)) {
        auto* resume = new QPushButton(QStringLiteral("Resume"));
        resume->setObjectName(QStringLiteral("resumeDownload"));
        resume->setToolTip(QStringLiteral("Download the rest of this model"));
        // The model is captured by value, so the handler does not depend on m_shownModels, which a
        // rebuild replaces.
        connect(resume, &QPushButton::clicked, this, [this, model] { m_model.resumeDownload(model); });
        layout->addWidget(resume, 0, Qt::AlignTop);
    }
    QToolButton* trash = symbolButton(QStringLiteral("trash"), SymbolColor::readable(QColor(255, 59, 48, 217), palette()), QStringLiteral("Delete this downloaded model"));
    trash->setObjectName(QStringLiteral("deleteModel"));
    connect(trash, &QToolButton::clicked, this, [this, model] { m_model.requestModelDeletion(model); });
    layout->addWidget(trash, 0, Qt::AlignTop);
    layout->addStretch();
    return row;
}
