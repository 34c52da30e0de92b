/*
 * Builds the console widget over a model and maps a mouse pixel to its text cell and colour.
 */
#include "console/qt/ProgramConsole.h"

#include <cmath>

namespace atov {

ConsoleWidget* CreateProgramConsole(TConsoleWindow& model, QWidget* parent)
{
    return new ConsoleWidget(model, parent);
}

QPoint CellUnderMouse(const TConsoleWindow& model, int x, int y)
{
    const TPoint cell = model.VGABox().CellSize();
    // A zero cell dimension gives 0; otherwise 13 / 8 = 1.625 rounds to 2.
    return {cell.X ? static_cast<int>(std::lround(double(x) / cell.X)) : 0,
            cell.Y ? static_cast<int>(std::lround(double(y) / cell.Y)) : 0};
}

std::uint32_t ColourUnderMouse(const TConsoleWindow& model, int x, int y)
{
    return model.VGABox().Pixels().pixel(x, y) & 0xFFFFFFu;
}

} // namespace atov
