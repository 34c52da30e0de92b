#pragma once
// The console as every window that runs programs sets it up (the IDE's
// console page and the stand-alone runner): the widget over the model, and
// what the status strips show for the mouse.
#include "console/qt/ConsoleWidget.h"

#include <QPoint>
#include <cstdint>

namespace atov {

// Creates the widget over `model` with the services programs expect of a
// console. The widget belongs to `parent` (or to the caller without one).
ConsoleWidget* CreateProgramConsole(TConsoleWindow& model, QWidget* parent = nullptr);

// What the status strips show for the mouse at screen pixel (x, y): the text
// cell (rounded to the nearest cell edge) and the pixel's colour (0x00RRGGBB).
QPoint CellUnderMouse(const TConsoleWindow& model, int x, int y);
std::uint32_t ColourUnderMouse(const TConsoleWindow& model, int x, int y);

} // namespace atov
