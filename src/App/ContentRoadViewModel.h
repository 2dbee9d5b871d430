#pragma once

#include "ShellHost.h"

// The published view model as the hot-key road sees it. Main thread only.
class ContentRoadViewModel : public RoadViewModel {
public:
    // Null while no view model is published.
    static RoadViewModel* current();

    void applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText) override;
    QString grabbedText() const override;
    void dismissPromptsAndAlerts(bool clearQueryOnly) override;
    void selectDefaultClipboardItem(bool force) override;
};
