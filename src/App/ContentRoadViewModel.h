#pragma once

#include "ShellHost.h"

// The published view model as the hot-key road sees it. Prompts, alerts and the default history
// selection are not the view model's yet: those calls leave it as it is. Main thread only.
class ContentRoadViewModel : public RoadViewModel {
public:
    // Null while no view model is published.
    static RoadViewModel* current();

    void applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText) override;
    QString grabbedText() const override;
    void dismissPromptsAndAlerts(bool) override { }
    void selectDefaultClipboardItem(bool) override { }
};
