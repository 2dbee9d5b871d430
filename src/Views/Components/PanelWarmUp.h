#pragma once

#include <functional>

// What building the first panel does first, in small steps: the theme's symbol icons looked up
// and the panel fonts loaded and shaped (both are remembered for the run). A start takes steps
// while it would otherwise only wait for the history; the panel then finds them done.
namespace PanelWarmUp {

// Takes steps until all are taken or `worthIt` says no more (asked before each step).
void runWhile(const std::function<bool()>& worthIt);

} // namespace PanelWarmUp
