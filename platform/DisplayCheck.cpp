/*
 * Tries a throwaway X connection, only when DISPLAY alone selects the platform, to see whether a
 * server answers.
 */
#include "platform/DisplayCheck.h"

#include <cstdlib>

#include <xcb/xcb.h>

namespace atov {

namespace {

bool Unset(const char* name)
{
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0';
}

} // namespace

bool XDisplayUnreachable()
{
    if (Unset("DISPLAY") || !Unset("WAYLAND_DISPLAY") || !Unset("QT_QPA_PLATFORM"))
        return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails; its error flag tells, and it is freed
    // either way.
    const bool failed = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    return failed;
}

} // namespace atov
