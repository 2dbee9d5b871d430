#pragma once

#include <cstdlib>
#include <memory>

struct xcb_connection_t;

// Small helpers for talking to the X server through xcb.
namespace Xcb {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
// A reply or error that xcb hands over for the caller to free.
template<typename T>
using Pointer = std::unique_ptr<T, FreeDeleter>;

// Qt's own connection; none when the application does not run on X11.
xcb_connection_t* qtConnection();

} // namespace Xcb
