#pragma once
// The stand-alone runner's two halves and what passes between them.
//
// The runner tovstub32 starts without any toolkit library: its `main`
// (RunnerMain.cpp) decides whether the program gets a window and, when it
// does not, runs it headless itself. What needs the toolkit (the
// application object, the runner's window and its pump, device 10, the 3D
// viewer's widgets: the toolkit shells of standalone/qt, console/qt,
// platform/qt, library/qt and scene3d/qt) is the window part, a shared
// library carried inside the runner's own file, so that a built program
// stays one file that runs wherever its system libraries are. Only when a
// window is needed is that library written to an anonymous file and opened
// from there; its one entry point then takes over the process.
//
// The window part holds no run-time of its own: the machine, the console
// model and the intrinsics it uses are the runner's, which exports exactly
// the symbols the window part needs (the build reads them from the window
// part: standalone/WindowImports.cmake), and inline and template code both
// define resolves to the runner's copy.
#include <string>
#include <string_view>
#include <vector>

namespace atov::standalone {

// The window part's entry point: runs the program of the running file in
// its window and returns the process's exit status. Never throws.
using TWindowMain = int (*)(int argc, char** argv);
constexpr char WindowMainName[] = "atov_stub_window_main";

// The exit status when the window part cannot be loaded.
constexpr int WindowPartStatus = 71;

// The program's command line: the full path of the running file (without
// " (deleted)" when it has been rebuilt since it started), then argv[1..].
std::vector<std::string> RunnerCommandLine(int argc, char** argv);

// Opens the shared library `image` (the bytes of its file) through an
// anonymous in-memory file: returns the dlopen handle, or null with the
// reason in `error`. `name` names the anonymous file (in /proc/PID/maps).
void* OpenLibraryImage(std::string_view image, const char* name, std::string& error);

} // namespace atov::standalone
