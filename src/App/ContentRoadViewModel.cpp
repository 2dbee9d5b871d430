/*
 * Passes the hot-key road's calls straight on to the shared view model, which is looked up afresh
 * on each call, so the adapter holds no pointer that could go stale.
 */
#include "ContentRoadViewModel.h"

#include "QuorvelApp.h"
#include "Workflow/ContentViewModel.h"

RoadViewModel* ContentRoadViewModel::current()
{
    // Stateless: every call reads the published view model.
    static ContentRoadViewModel adapter;
    // Callers test this for null first: the forwarding methods dereference the shared view model
    // without a check of their own.
    return QuorvelApp::sharedViewModel() ? &adapter : nullptr;
}

void ContentRoadViewModel::applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    QuorvelApp::sharedViewModel()->applyGrabbedText(text, richText);
}

QString ContentRoadViewModel::grabbedText() const { return QuorvelApp::sharedViewModel()->grabbedText(); }

void ContentRoadViewModel::dismissPromptsAndAlerts(bool clearQueryOnly)
{
    QuorvelApp::sharedViewModel()->dismissPromptsAndAlerts(clearQueryOnly);
}

void ContentRoadViewModel::selectDefaultClipboardItem(bool force)
{
    QuorvelApp::sharedViewModel()->selectDefaultClipboardItem(force);
}
