#pragma once

#include "InstanceRequest.h"

#include <optional>

// Text that a command line hands to Quorvel.
namespace SelectedText {

// The X11 PRIMARY selection (what is selected now in any program), with its HTML when offered;
// none without an X server, an owner or text.
std::optional<InstanceRequest::Text> fromPrimarySelection();
// All of standard input as UTF-8.
std::optional<InstanceRequest::Text> fromStandardInput();

} // namespace SelectedText
