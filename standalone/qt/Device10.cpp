/*
 * Keeps one debug window per process in a guarded pointer, which clears itself when Qt deletes the
 * window. Only the first call's parent and machine are used; later calls return the same window.
 * Once the window is destroyed, the library's debug-window hooks are emptied, so the library stops
 * writing to it.
 */
#include "standalone/qt/Device10.h"

#include "library/Devices.h"

#include <QPointer>

namespace atov::standalone {

namespace {
QPointer<DebugWindow> Window;
}

DebugWindow& Device10Window(QWidget* parent, Machine& machine)
{
    if (!Window) {
        Window = new DebugWindow(parent);
        Window->OnKey = [&machine](std::uint8_t c) { DebugWindowKey(machine, c); };
        TDebugWindowHooks& hooks = libraryHostHooks().debugWindow;
        hooks.clear = [] {
            if (Window)
                Window->Clear();
        };
        hooks.append = [](std::uint8_t c) {
            if (Window)
                Window->Append(c);
        };
        QObject::connect(Window.data(), &QObject::destroyed, [] { libraryHostHooks().debugWindow = {}; });
    }
    return *Window;
}

void ShowDevice10Window(QWidget* parent, Machine& machine, bool helpButton)
{
    DebugWindow& w = Device10Window(parent, machine);
    w.SetHelpVisible(helpButton);
    w.show();
    w.raise();
    w.activateWindow();
}

} // namespace atov::standalone
