#pragma once
// The console page as the main window sees it: the screen widget and the
// handful of console operations the run flow and the status strip use.
#include <cstdint>
#include <functional>
#include <string>

#include "console/PixelBuffer.h"

#include <QImage>
#include <QPoint>

class QWidget;

namespace atov {
class Machine;
class TConsoleWindow;
}

namespace atov::ide {

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    virtual QWidget* widget() = 0;
    // The console model programs run on (nullptr when there is none).
    virtual TConsoleWindow* model() = 0;
    // The machine programs run on (once, before the first run): its 3D
    // viewer lies over the screen. It outlives the console host.
    virtual void attachMachine(Machine& machine) = 0;

    // Start-up: mode 0, cursor hidden, border RGB(60, 60, 60).
    virtual void initVideo() = 0;
    // "Clear Before Run": screen colour black, then clear.
    virtual void clearScreen() = 0;
    virtual void setRefresh(bool on) = 0;
    virtual void repaintNow() = 0;
    virtual std::string text() const = 0; // UTF-8
    // The screen as the user sees it, at the console's own resolution: its
    // pixels with a shown 3D viewer drawn in (empty without a console).
    virtual PixelBuffer screenShot() const = 0;
    virtual QImage image() const = 0;
    virtual void injectKey(std::uint8_t key) = 0;
    virtual double scale() const = 0;
    virtual void setScale(double factor) = 0;
    virtual void takeFocus() = 0;

    struct MouseInfo {
        QPoint window;  // widget position
        QPoint virt;    // emulated mouse position
        std::uint32_t rgb = 0; // pixel at the emulated position (0x00RRGGBB)
        QPoint cell;    // emulated position in character cells
    };
    std::function<void(const MouseInfo&)> OnMouseMove;
    std::function<void(bool up)> OnCtrlWheel;
    std::function<void()> OnScaleChange;
    std::function<void()> OnControlC;
};

} // namespace atov::ide

#include <memory>
namespace atov::ide {
std::unique_ptr<ConsoleHost> createConsoleHost();
}
