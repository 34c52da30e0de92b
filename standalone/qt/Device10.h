#pragma once
// The debug window of device 10, attached to the run-time: programs write to
// its memo and read the keys typed into it. One window per process.
#include "console/qt/DebugWindow.h"

namespace atov {
class Machine;
}

namespace atov::standalone {

// The window (created on first use, owned by `parent` then) with the device's
// hooks installed; the keys typed into it go to `machine` (which outlives it).
DebugWindow& Device10Window(QWidget* parent, Machine& machine);
// Shows it, with or without its help button.
void ShowDevice10Window(QWidget* parent, Machine& machine, bool helpButton);

} // namespace atov::standalone
