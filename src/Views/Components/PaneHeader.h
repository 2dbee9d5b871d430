#pragma once

#include <QString>
#include <functional>

class QHBoxLayout;
class QLabel;
class QObject;
class QToolButton;

// The header row of a pane or card: a caption title, then small bordered symbol buttons that
// Tab reaches (a click leaves the focus where it was), named after their tooltips. Shared by the difference view and the image layout of the detail area.
namespace PaneHeader {

QHBoxLayout* row();
QLabel* caption(const QString& text, bool semibold);
// Named after its symbol, so tests find it; the action runs on click.
QToolButton* button(const QString& symbol, const QString& toolTip, QObject* context, const std::function<void()>& action);
// Runs an owner's action when one was given.
void run(const std::function<void()>& action);

} // namespace PaneHeader
