#pragma once
// Running a program without a window: the console exists as a model, device
// 0 and 1 output goes to standard output and keys and line input come from
// standard input (Ctrl-Z at its end), as redirected I/O does. A terminal on
// standard input delivers keys one at a time without echo for the run.
// Shared by `atov run` and the stand-alone runner's headless mode.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "program/ProgramImage.h"

namespace atov {
class Machine;
class TConsoleWindow;
}

namespace atov::standalone {

enum HeadlessStatus : int {
    HeadlessOk = 0,
    HeadlessUnavailable = 69,   // the program called something not available yet
    HeadlessRuntimeError = 70,
    HeadlessCantCreate = 73,    // the screen picture could not be written
    HeadlessTimeout = 124,
    // 128 + N: ended by signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT) after the
    // output was flushed and the terminal restored.
};

// How text passes standard input and output: the code page's bytes
// unchanged, converted to and from UTF-8, or (auto) converted where that
// side is a terminal with a UTF-8 locale.
enum class TTerminalCharset { Auto, Utf8, Cp437 };

// "auto", "utf8" (or "utf-8") and "cp437"; false for any other name.
bool ParseCharset(const std::string& name, TTerminalCharset& charset);
// True when the user's locale (LC_ALL, LC_CTYPE, LANG) encodes UTF-8.
bool LocaleIsUtf8();

struct HeadlessOptions {
    // Names the program in messages ("NAME: runtime error ...").
    std::string name;
    // Names the tool in its own messages ("TOOL: cannot write ...").
    std::string tool = "atov";
    // The program's command line; entry 0 is its path.
    std::vector<std::string> commandLine;
    std::optional<double> timeoutSeconds;
    TTerminalCharset charset = TTerminalCharset::Auto;
    // Saves the last screen here when not empty, in the format the file's
    // extension names (as SaveBitmap chooses it); the screen then also shows
    // the text written to standard output.
    std::string screenPng;
    // The source position "FILE:LINE:COL" of an image index, when known.
    std::function<std::optional<std::string>(std::int32_t lastPC)> position;
    // Runs the code on the prepared machine and console instead of
    // RunProgram (the profiler); errors leave it as they leave RunProgram.
    std::function<void(Machine& machine, const ProgramImage& image, TConsoleWindow& console)> run;
};

// Runs the code text on machine M (the caller's); messages go to `err`.
// Returns a HeadlessStatus. The text is read once (into an image for
// options.run).
int RunHeadless(Machine& M, const std::string& code, const HeadlessOptions& options, std::ostream& err);
// The same for a compiled program's image.
int RunHeadless(Machine& M, const ProgramImage& image, const HeadlessOptions& options, std::ostream& err);

} // namespace atov::standalone
