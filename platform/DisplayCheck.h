#pragma once
// Whether the windowing system the toolkit will open can be reached, asked
// before the toolkit starts (which gives up with an abort when it cannot).

namespace atov {

// True when only an X display is named (DISPLAY set; WAYLAND_DISPLAY and
// QT_QPA_PLATFORM unset) and no X server answers there: a stale DISPLAY in a
// remote shell, say. Other platforms are left for the toolkit to open.
bool XDisplayUnreachable();

} // namespace atov
