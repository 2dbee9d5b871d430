#pragma once

#include "InstanceRequest.h"

#include <optional>

// Text that a command line hands to Quorvel.
namespace SelectedText {

// The X11 PRIMARY selection (what is selected now in any program), with its HTML when offered;
// none without an X server, an owner or text.
std::optional<InstanceRequest::Text> fromPrimarySelection();
// All of standard input (a file descriptor) as UTF-8, read to its end; none when it cannot be
// read or holds more text than a copy may (16 MB, 8 Mi characters: `tooLarge` is then set).
std::optional<InstanceRequest::Text> fromStandardInput(int descriptor, bool& tooLarge);

} // namespace SelectedText
