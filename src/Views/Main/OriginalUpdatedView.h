#pragma once

#include "Model/ClipboardItem.h"
#include "Views/Components/BackgroundRendering.h"
#include "Views/Components/DiffView.h"
#include "Views/Components/WindowDragRegions.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipboardImage;
class EmptyStateButton;
class GradientGlow;
class ProcessingPlaceholder;
class LargeTextPreview;
class QLabel;
class QStackedLayout;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

// The upper area of the detail column: the input of the current work beside its result. Without
// a selected image it is the difference view; with one, two cards: the grabbed text and every
// selected item (texts as previews, images as pictures that open on click and copy from a menu),
// and the result with its version controls. The owner hands every new state to apply(). The rich
// texts of the input are joined off the GUI thread (BackgroundRendering), once for each input:
// the original shows as plain text until the join is ready.
class OriginalUpdatedView : public QWidget {
    Q_OBJECT
public:
    struct Configuration {
        QString originalText;
        QString updatedText;
        QString grabbedText;
        std::optional<ClipboardRichText> grabbedRichText;
        std::vector<ClipboardItem> multiSelectionItems;
        std::function<void()> onCopied;
        std::function<void()> onNoteOriginal;
        bool isNoteOriginalEnabled = false;
        bool isNoteOriginalActive = false;
        bool hasOriginalNote = false;
        std::function<void()> onEditOriginal;
        bool isEditOriginalEnabled = false;
        std::function<void()> onEditUpdated;
        bool isEditUpdatedEnabled = false;
        bool canClearOriginal = false;
        bool canClearUpdated = false;
        std::function<void()> onRegenerate;
        bool canRegenerate = false;
        QString updatedTextVersionLabel;
        bool canGoToPreviousVersion = false;
        bool canGoToNextVersion = false;
        std::function<void()> onGoToPreviousVersion;
        std::function<void()> onGoToNextVersion;
        bool isDeferredUpdatedHistoryDisplay = false;
        double contentSpacing = 6;
        // Set while a request runs: the instruction it carries out (empty without one).
        std::optional<QString> runningPrompt;
    };

    explicit OriginalUpdatedView(QWidget* parent = nullptr);

    void apply(const Configuration& configuration);
    const Configuration& configuration() const { return m_configuration; }

    // The difference view's configuration for the text layout, with the input's joined rich text.
    static DiffView::Configuration diffConfiguration(const Configuration& configuration,
                                                     const std::optional<ClipboardRichText>& originalRichText);

    bool showsImageLayout() const;
    DiffView* diffView() const { return m_diffView; }

    // Image layout actions. A copy sets the clipboard manager's preserve flag right before one
    // write; an image copy that has neither a readable file nor a medium rendition writes nothing
    // (the clipboard keeps its contents) and reports nothing.
    void copyOriginalImage();
    void copyUpdatedText();
    void openImage(const ClipboardImage& image);
    bool copyImage(const ClipboardImage& image);
    void copyRecognizedText(const ClipboardImage& image);

protected:
    // A click on a picture opens its image.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The input's rich texts joined (ClipboardRichText::joined), for the entries they were joined from.
    struct JoinedRichText {
        ClipboardRichText::Items items;
        std::optional<ClipboardRichText> richText;
    };

    // The joined rich text of the configured input when it is ready; else none, and the join starts
    // unless it is under way.
    std::optional<ClipboardRichText> originalRichText();
    QWidget* card(QHBoxLayout* header, QWidget* content);
    QWidget* makeImageLayout();
    QWidget* makeOriginalCard();
    QWidget* makeUpdatedCard();
    void refreshImageLayout(bool selectionChanged);
    void rebuildOriginalList();
    void addTextPreview(const QString& text, const std::optional<ClipboardRichText>& richText);
    void addImageEntry(const std::shared_ptr<ClipboardImage>& image);

    Configuration m_configuration;
    std::optional<JoinedRichText> m_joinedRichText;
    std::optional<ClipboardRichText::Items> m_joiningItems;
    BackgroundRendering m_joining { this };
    // The headers, pictures and empty pane of the image layout drag the window; its buttons and
    // pictures do nothing while they do (the context menus still work).
    WindowDragRegions m_windowDrag;
    QStackedLayout* m_layouts = nullptr;
    DiffView* m_diffView = nullptr;
    QWidget* m_imageLayout = nullptr;

    QToolButton* m_note = nullptr;
    QToolButton* m_editOriginal = nullptr;
    QToolButton* m_copyOriginal = nullptr;
    QWidget* m_originalList = nullptr;
    QVBoxLayout* m_originalEntries = nullptr;

    QLabel* m_versionLabel = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_editUpdated = nullptr;
    QToolButton* m_copyUpdated = nullptr;
    QToolButton* m_regenerate = nullptr;
    QStackedLayout* m_updatedStack = nullptr;
    LargeTextPreview* m_updatedPreview = nullptr;
    EmptyStateButton* m_updatedEmpty = nullptr;
    ProcessingPlaceholder* m_updatedRunning = nullptr;
    QWidget* m_updatedCard = nullptr;
    QPointer<GradientGlow> m_runningGlow;
};
