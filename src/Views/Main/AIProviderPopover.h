#pragma once

#include "Workflow/AIProviderPopoverPresentation.h"

#include <QWidget>

class FocusFrame;
class IconButtonLabel;
class QCheckBox;
class QComboBox;
class QLabel;
class SegmentedControl;

// The provider and model popover: a popup window under the provider button that shows its inputs
// and reports each choice the user makes; it stores nothing itself.
class AIProviderPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 360;
    static constexpr int popoverHeight = 240;
    static constexpr int padding = 18;
    static constexpr int gapBelowAnchor = 6;

    explicit AIProviderPopover(QWidget* parent = nullptr);

    void setInputs(const AIProviderPopoverPresentation::Inputs& inputs);
    const AIProviderPopoverPresentation::Inputs& inputs() const { return m_inputs; }
    // Shows the popover under the anchor's centre, kept on the anchor's screen.
    void showBelow(QWidget* anchor);

    SegmentedControl* providerPicker() const { return m_provider; }
    SegmentedControl* vendorPicker() const { return m_vendor; }
    QCheckBox* showAllToggle() const { return m_showAll; }
    QComboBox* modelMenu() const { return m_model; }
    IconButtonLabel* refreshButton() const { return m_refresh; }
    QLabel* statusLabel() const { return m_status; }
    // The add-key text with its "Settings" link.
    QLabel* addKeyLine() const { return m_addKeyLine; }
    QComboBox* textModelMenu() const { return m_textModel; }
    QComboBox* imageModelMenu() const { return m_imageModel; }
    QLabel* byokNote() const { return m_note; }
    IconButtonLabel* closeButton() const { return m_close; }
    QWidget* customKeySection() const { return m_customKey; }
    QWidget* localSection() const { return m_local; }
    FocusFrame* focusFrame() const { return m_focusFrame; }

Q_SIGNALS:
    void providerChosen(AppSettings::AIProvider provider);
    void customProviderChosen(AppSettings::CustomProvider vendor);
    void customModelChosen(const QString& modelId);
    void localTextModelChosen(const QString& modelId);
    void localImageModelChosen(const QString& modelId);
    void showAllModelsChosen(bool on);
    void refreshRequested();
    void settingsRequested();
    // Its close button or Escape.
    void closeRequested();
    // The popup went away, by its buttons or because the user clicked elsewhere.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildCustomKeySection();
    QWidget* buildStatusLine();
    QWidget* buildLocalSection();
    QWidget* underControls(QWidget* content);
    QWidget* labelledRow(const QString& label, QWidget* control, bool fill, QWidget* trailing = nullptr);
    void refreshModelMenu();
    void refreshStatusLine();
    void fitSize();

    AIProviderPopoverPresentation::Inputs m_inputs;
    SegmentedControl* m_provider;
    IconButtonLabel* m_close;
    QWidget* m_customKey = nullptr;
    SegmentedControl* m_vendor = nullptr;
    QCheckBox* m_showAll = nullptr;
    QComboBox* m_model = nullptr;
    IconButtonLabel* m_refresh = nullptr;
    QWidget* m_statusLine = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_addKeyLine = nullptr;
    QWidget* m_local = nullptr;
    QComboBox* m_textModel = nullptr;
    QComboBox* m_imageModel = nullptr;
    QLabel* m_note = nullptr;
    FocusFrame* m_focusFrame = nullptr;
    int m_labelWidth = 0;
};
