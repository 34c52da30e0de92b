// tovstub32: the stand-alone runner. A built program is a copy of it with
// the program's code appended (see standalone/Payload.h); it runs that code
// in its own console window, or without a window when there is no display
// (or ATOV_HEADLESS=1).
#include "platform/qt/QtPump.h"
#include "runtime/Machine.h"
#include "standalone/HeadlessRun.h"
#include "standalone/Payload.h"
#include "standalone/TerminalKeys.h"
#include "standalone/qt/StubWindow.h"

#include "platform/qt/DisplayCheck.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

// The mark that tells builders this file is a runner (see CheckRunner).
__attribute__((section(".atov_runner"), used)) const atov::standalone::TRunnerMark RunnerMark = {
    "ATOV runner", atov::standalone::PayloadVersion};

namespace {

bool Unset(const char* name)
{
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0';
}

bool Headless(const std::string& name)
{
    const char* forced = std::getenv("ATOV_HEADLESS");
    if (forced && std::strcmp(forced, "1") == 0)
        return true;
    if (Unset("DISPLAY") && Unset("WAYLAND_DISPLAY") && Unset("QT_QPA_PLATFORM"))
        return true;
    // A named X display that cannot be reached counts as none.
    if (atov::XDisplayUnreachable()) {
        std::cerr << name << ": cannot open display " << std::getenv("DISPLAY") << "; running without a window\n";
        return true;
    }
    return false;
}

// The window's pump: a stopping signal (SIGINT, SIGTERM, ...) ends the run.
class StubPump : public atov::QtPump {
public:
    bool stopRequested() const override { return atov::standalone::TerminalKeys::SignalStop() != 0; }
};

} // namespace

int main(int argc, char** argv)
{
    using namespace atov::standalone;
    // Keeps the mark through the linker's garbage collection.
    asm volatile("" : : "r"(&RunnerMark));
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || self.empty())
        self = argv[0];
    // A program rebuilt while it runs shows its old file as deleted.
    constexpr std::string_view deleted = " (deleted)";
    if (self.size() > deleted.size() && self.ends_with(deleted))
        self.resize(self.size() - deleted.size());
    // The program's command line: its full path, then the arguments, taken
    // before Qt sees (and eats) any of them.
    std::vector<std::string> commandLine{self};
    for (int i = 1; i < argc; ++i)
        commandLine.emplace_back(argv[i]);
    const std::string name = std::filesystem::path(argv[0]).filename().string();

    // Our own file, whatever has become of its name since we started.
    TPayload payload = ReadPayloadFile("/proc/self/exe");
    if (Headless(name)) {
        if (payload.Kind == pkDamaged) {
            std::cerr << name << ": the program code stored in this file is damaged (" << payload.Reason << ")\n";
            return DamagedProgramStatus;
        }
        HeadlessOptions options;
        // The program's arguments are its own: the choice of conversion
        // comes from the environment.
        if (const char* cs = std::getenv("ATOV_CHARSET"); cs && *cs && !ParseCharset(cs, options.charset))
            std::cerr << name << ": ATOV_CHARSET needs auto, utf8 or cp437; using auto\n";
        options.name = name;
        options.tool = name;
        options.commandLine = commandLine;
        atov::Machine machine;
        const int status = RunHeadless(machine, payload.Kind == pkCode ? payload.Code : std::string(PlaceholderCode),
                                       options, std::cerr);
        if (status == HeadlessOk && payload.Kind == pkNone)
            return NoProgramStatus;
        return status == HeadlessUnavailable ? HeadlessRuntimeError : status;
    }

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    StubPump pump;
    atov::setCurrentPump(&pump);
    QObject::connect(&app, &QApplication::aboutToQuit, [&pump] { pump.setClosing(true); });
    TerminalKeys stopSignals(false);
    int status = 0;
    {
        TStubForm form(commandLine, std::move(payload));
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
