// tovstub32: the stand-alone runner. A built program is a copy of it with
// the program's code appended (see standalone/Payload.h); it runs that code
// in its own console window, or without a window when there is no display
// (or ATOV_HEADLESS=1).
//
// This part loads no toolkit library: a headless run is done here, and a
// window is left to the window part carried in this file (see
// standalone/Runner.h), opened only then.
#include "platform/DisplayCheck.h"
#include "runtime/Machine.h"
#include "standalone/HeadlessRun.h"
#include "standalone/Payload.h"
#include "standalone/Runner.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

// The mark that tells builders this file is a runner (see CheckRunner).
__attribute__((section(".atov_runner"), used)) const atov::standalone::TRunnerMark RunnerMark = {
    "ATOV runner", atov::standalone::PayloadVersion};

// The window part's shared library, stored in the file by the build
// (WindowPartImage.cpp, generated).
extern "C" const char atov_window_part_begin[];
extern "C" const char atov_window_part_end[];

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

int RunWithoutWindow(const std::string& name, std::vector<std::string> commandLine)
{
    using namespace atov::standalone;
    // Our own file, whatever has become of its name since we started.
    TPayload payload = ReadPayloadFile("/proc/self/exe");
    if (payload.Kind == pkDamaged) {
        std::cerr << name << ": the program code stored in this file is damaged (" << payload.Reason << ")\n";
        return DamagedProgramStatus;
    }
    HeadlessOptions options;
    // The program's arguments are its own: the choice of conversion comes
    // from the environment.
    if (const char* cs = std::getenv("ATOV_CHARSET"); cs && *cs && !ParseCharset(cs, options.charset))
        std::cerr << name << ": ATOV_CHARSET needs auto, utf8 or cp437; using auto\n";
    options.name = name;
    options.tool = name;
    options.commandLine = std::move(commandLine);
    atov::Machine machine;
    const int status = RunHeadless(machine, payload.Kind == pkCode ? payload.Code : std::string(PlaceholderCode),
                                   options, std::cerr);
    if (status == HeadlessOk && payload.Kind == pkNone)
        return NoProgramStatus;
    return status == HeadlessUnavailable ? HeadlessRuntimeError : status;
}

int RunInWindow(const std::string& name, int argc, char** argv)
{
    using namespace atov::standalone;
    std::string error;
    const std::string_view image(atov_window_part_begin,
                                 static_cast<std::size_t>(atov_window_part_end - atov_window_part_begin));
    void* library = OpenLibraryImage(image, "tovstub32-window", error);
    auto* windowMain = library ? reinterpret_cast<TWindowMain>(::dlsym(library, WindowMainName)) : nullptr;
    if (library && !windowMain)
        error = std::string(WindowMainName) + " is missing";
    if (!windowMain) {
        std::cerr << name << ": cannot open a window: the runner's window part cannot be loaded (" << error << ")\n";
        return WindowPartStatus;
    }
    // It stays loaded to the end: its objects are torn down at exit.
    return windowMain(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    // Keeps the mark through the linker's garbage collection.
    asm volatile("" : : "r"(&RunnerMark));
    const std::string name = std::filesystem::path(argc > 0 ? argv[0] : "tovstub32").filename().string();
    if (Headless(name))
        return RunWithoutWindow(name, atov::standalone::RunnerCommandLine(argc, argv));
    return RunInWindow(name, argc, argv);
}
