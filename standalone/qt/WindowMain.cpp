// The runner's window part (see standalone/Runner.h): a shared library with
// one entry point, which the runner opens when the program gets a window.
// It runs the program of the running file in the runner's window until the
// window is closed.
#include "platform/qt/QtPump.h"
#include "standalone/HeadlessRun.h"
#include "standalone/Payload.h"
#include "standalone/Runner.h"
#include "standalone/TerminalKeys.h"
#include "standalone/qt/StubWindow.h"

#include <QApplication>
#include <QTimer>

#include <exception>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The window's pump: a stopping signal (SIGINT, SIGTERM, ...) ends the run.
class StubPump : public atov::QtPump {
public:
    bool stopRequested() const override { return atov::standalone::TerminalKeys::SignalStop() != 0; }
};

int RunWindow(int argc, char** argv)
{
    using namespace atov::standalone;
    // The program's command line is taken before Qt sees (and eats) any of
    // its arguments.
    std::vector<std::string> commandLine = RunnerCommandLine(argc, argv);
    // Our own file, whatever has become of its name since we started.
    TPayload payload = ReadPayloadFile("/proc/self/exe");

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    StubPump pump;
    atov::setCurrentPump(&pump);
    QObject::connect(&app, &QApplication::aboutToQuit, [&pump] { pump.setClosing(true); });
    TerminalKeys stopSignals(false);
    int status = 0;
    {
        TStubForm form(std::move(commandLine), std::move(payload));
        form.show();
        // A stopping signal while no program runs closes the window.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&form] {
            if (TerminalKeys::SignalStop() != 0 && !form.running())
                form.close();
        });
        watch.start(100);
        app.exec();
        status = form.exitStatus();
    }
    atov::setCurrentPump(nullptr);
    if (const int sig = TerminalKeys::SignalStop(); sig != 0)
        return 128 + sig;
    return status;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int atov_stub_window_main(int argc, char** argv)
{
    // The runner calls this as a C function: no exception leaves it.
    try {
        return RunWindow(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << (argc > 0 ? argv[0] : "tovstub32") << ": " << e.what() << "\n";
    } catch (...) {
        std::cerr << (argc > 0 ? argv[0] : "tovstub32") << ": unexpected error\n";
    }
    return atov::standalone::HeadlessRuntimeError;
}

// The entry point has the type the runner calls it by.
static_assert(std::is_same_v<decltype(&atov_stub_window_main), atov::standalone::TWindowMain>);
