#pragma once

#include "BackgroundRendering.h"
#include "CharacterDifference.h"
#include "Model/ClipboardRichText.h"
#include "WindowDragRegions.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class DiffPaneTextEdit;
class EmptyStateButton;
class GradientGlow;
class LargeTextPreview;
class ProcessingPlaceholder;
class QLabel;
class QStackedLayout;
class QToolButton;

// The two-pane comparison: the original on the left with removed characters struck through on
// red, the updated text on the right with inserted characters on green, each pane with its header
// buttons and an empty state. The owner hands every new state to apply(); the comparison is made
// only when a text changed, and for long texts on the utility pool (the panes show previews until
// it arrives). The original's rich text is rendered off the GUI thread too: its plain text shows
// until the rendering is ready.
class DiffView : public QWidget {
    Q_OBJECT
public:
    struct Configuration {
        QString original;
        QString updated;
        std::function<void()> onCopied;
        std::function<void()> onEditOriginal;
        bool isEditOriginalEnabled = false;
        std::function<void()> onEditUpdated;
        bool isEditUpdatedEnabled = false;
        bool isClearOriginalEnabled = false;
        bool isClearUpdatedEnabled = false;
        std::function<void()> onRegenerate;
        bool isRegenerateEnabled = false;
        QString updatedVersionLabel;
        bool canGoToPreviousVersion = false;
        bool canGoToNextVersion = false;
        std::function<void()> onGoToPreviousVersion;
        std::function<void()> onGoToNextVersion;
        bool isUpdatedHistoryDeferred = false;
        qint64 originalDisplayCharacterLimit = 100000;
        std::optional<QString> originalCopyText;
        std::optional<ClipboardRichText> originalCopyRichText;
        std::optional<ClipboardRichText> originalDisplayRichText;
        double contentSpacing = 6;
        // Set while a request runs: the instruction it carries out (empty without one).
        std::optional<QString> runningPrompt;
    };

    enum class OriginalContent { EmptyState, Segments, Preview };
    enum class UpdatedContent { Blank, EmptyState, Segments, Preview, Running };

    explicit DiffView(QWidget* parent = nullptr);

    void apply(const Configuration& configuration);
    const Configuration& configuration() const { return m_configuration; }

    // The comparison behind the panes.
    static bool showsDifference(const QString& original, const QString& updated, qint64 originalDisplayCharacterLimit);
    static CharacterDifference::Segments makeSegments(const QString& original, const QString& updated);
    static QStringList characters(const QString& text);

    // What the panes show, from the configuration and whether segments exist.
    static QString displayedOriginal(const QString& original, qint64 limit);
    static std::optional<QString> truncationCaption(const QString& original, qint64 limit);
    static bool isEditOriginalButtonEnabled(const Configuration& configuration);
    static OriginalContent originalContent(const Configuration& configuration, bool hasSegments);
    static UpdatedContent updatedContent(const Configuration& configuration, bool hasSegments);

    // The header copy buttons: set the clipboard manager's preserve flag, write the pasteboard in
    // one change, then call onCopied.
    void copyOriginal();
    void copyUpdated();

    // The headers and empty panes drag the window; buttons do nothing while they do.
    bool isWindowDragging() const { return m_windowDrag.isDragging(); }

    // The segments shown, when the comparison is made and has arrived.
    const std::optional<CharacterDifference::Segments>& segments() const { return m_segments; }
    DiffPaneTextEdit* originalText() const { return m_originalText; }
    DiffPaneTextEdit* updatedText() const { return m_updatedText; }

private:
    // What the original's rich rendering is made of, and what it gave.
    struct RichOriginalSource {
        ClipboardRichText richText;
        QString original;
        qint64 characterLimit = 0;

        friend bool operator==(const RichOriginalSource&, const RichOriginalSource&) = default;
    };
    struct RichOriginal {
        RichOriginalSource source;
        std::optional<AttributedString> rendering;
        // Whether the rich text renders at all, to another text when `rendering` is none.
        bool renders = false;
    };

    QWidget* makeOriginalPane();
    QWidget* makeUpdatedPane();
    void compare();
    void showComparison(const CharacterDifference::Segments& segments);
    void refreshHeaders();
    void refreshPanes();
    void showOriginalSegments();
    bool showRichOriginal();
    // Starts rendering unless that rendering is under way; the original is shown again when it is ready.
    void requestRichOriginal(const RichOriginalSource& source);

    Configuration m_configuration;
    WindowDragRegions m_windowDrag;
    std::optional<CharacterDifference::Segments> m_segments;
    quint64 m_generation = 0;
    bool m_hasCompared = false;
    std::optional<RichOriginal> m_richOriginal;
    std::optional<RichOriginalSource> m_requestedRichOriginal;
    BackgroundRendering m_richOriginalRendering { this };

    QLabel* m_caption = nullptr;
    QToolButton* m_editOriginal = nullptr;
    QToolButton* m_copyOriginal = nullptr;
    QStackedLayout* m_originalStack = nullptr;
    EmptyStateButton* m_originalEmpty = nullptr;
    DiffPaneTextEdit* m_originalText = nullptr;
    LargeTextPreview* m_originalPreview = nullptr;

    QLabel* m_versionLabel = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_editUpdated = nullptr;
    QToolButton* m_copyUpdated = nullptr;
    QToolButton* m_regenerate = nullptr;
    QStackedLayout* m_updatedStack = nullptr;
    QWidget* m_updatedBlank = nullptr;
    EmptyStateButton* m_updatedEmpty = nullptr;
    DiffPaneTextEdit* m_updatedText = nullptr;
    LargeTextPreview* m_updatedPreview = nullptr;
    ProcessingPlaceholder* m_updatedRunning = nullptr;
    QWidget* m_updatedPane = nullptr;
    QPointer<GradientGlow> m_runningGlow;
};
