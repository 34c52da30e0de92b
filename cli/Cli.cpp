#include "cli/Cli.h"

#include "cli/SourceInput.h"
#include "console/ConsoleWindow.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "runtime/intrinsics/Devices.h"
#include "runtime/intrinsics/IntrinsicTable.h"
#include "runtime/intrinsics/Intrinsics.h"
#include "scene3d/gl/EglHeadlessHost.h"
#include "scene3d/intrinsics/Intrinsics3D.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#ifndef ATOV_VERSION
#define ATOV_VERSION "0.0.0"
#endif

namespace atov::cli {

namespace {

const char* const UsageText =
    "Usage:\n"
    "  atov run FILE.tov|FILE.i2l [--screen OUT.png] [--timeout S] [-- ARGS...]\n"
    "      Run a program (a source is compiled first) without a window. Device 0\n"
    "      and 1 output goes to standard output; keyboard and line input come\n"
    "      from standard input (Ctrl-Z at its end). --screen saves the final\n"
    "      screen as a PNG; --timeout stops the run after S seconds. ARGS are\n"
    "      the program's command line.\n"
    "  atov compile FILE.tov [-o FILE.i2l] [-I DIR]...\n"
    "      Compile a source file to I2L code text.\n"
    "  atov decls [--prototypes]\n"
    "      Print the intrinsic declarations (ATOVCodes.tov).\n"
    "  atov --help | --version\n"
    "\n"
    "Exit status: 0 success, 64 usage error, 65 compile errors, 66 input cannot be\n"
    "read, 69 not available yet, 70 run-time error, 73 output cannot be written,\n"
    "124 stopped by --timeout.\n";

int Usage(std::ostream& err, const std::string& problem)
{
    err << "atov: " << problem << "\n" << UsageText;
    return ExitUsage;
}

// The whole file; false with the system's reason when it cannot be read
// (a folder cannot: reading one is an error, not an empty program).
bool ReadFile(const std::string& path, std::string& text, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        problem = std::strerror(EISDIR);
        return false;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            problem = std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    text = std::move(data);
    return true;
}

// A pump without a window: sleeps for real and asks the run to stop once
// the deadline (if any) has passed.
class RunPump : public EventPump {
public:
    explicit RunPump(std::optional<std::chrono::steady_clock::time_point> deadline) : deadline_(deadline) {}
    void processEvents() override {}
    void sleepMs(int ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    bool stopRequested() const override
    {
        if (deadline_ && std::chrono::steady_clock::now() >= *deadline_)
            fired_ = true;
        return fired_;
    }
    bool fired() const { return fired_; }

private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    mutable bool fired_ = false;
};

// Obtains the code text of a program file (compiling a source).
int LoadProgramText(const std::string& file, std::string& code, bool& compiled, std::ostream& err)
{
    compiled = false;
    if (IsSourceFile(file)) {
        std::string dummy, problem;
        if (!ReadFile(file, dummy, problem)) {
            err << "atov: cannot read " << file << ": " << problem << "\n";
            return ExitNoInput;
        }
        CompiledProgram r = CompileSourceFile(file, {});
        if (!r.compilerAvailable) {
            err << "atov: compiling sources is not available yet\n";
            return ExitUnavailable;
        }
        for (const std::string& m : r.messages)
            err << m << "\n";
        if (!r.readable) {
            err << "atov: cannot read " << file << "\n";
            return ExitNoInput;
        }
        if (r.errors > 0 || r.code.empty())
            return ExitCompileErrors;
        code = std::move(r.code);
        compiled = true;
        return ExitOk;
    }
    std::string problem;
    if (!ReadFile(file, code, problem)) {
        err << "atov: cannot read " << file << ": " << problem << "\n";
        return ExitNoInput;
    }
    return ExitOk;
}

// A shown 3D viewer is drawn into the screen at its place, as the console shows it.
void DrawViewerIntoScreen(TConsoleWindow& console, std::ostream& err)
{
    scene3d::TGLViewer& viewer = scene3d::ConsoleViewer();
    if (!viewer.FVisible || viewer.Width <= 0 || viewer.Height <= 0)
        return;
    scene3d::EglHeadlessHost host(viewer.Width, viewer.Height);
    if (!host.Valid()) {
        err << "atov: warning: the 3D viewer is not drawn (" << host.Error() << ")\n";
        return;
    }
    const PixelBuffer shot = host.Render(viewer);
    PixelBuffer& screen = console.VGABox().Pixels();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            screen.setPixel(viewer.Left + x, viewer.Top + y, shot.pixel(x, y));
}

int RunCommand(const std::vector<std::string>& args, std::ostream& err)
{
    std::string file, screen;
    std::optional<double> timeout;
    std::vector<std::string> programArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            programArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a == "--screen" || a == "--timeout") {
            if (i + 1 >= args.size())
                return Usage(err, a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--screen") {
                screen = v;
            } else {
                char* end = nullptr;
                errno = 0;
                const double s = std::strtod(v.c_str(), &end);
                if (v.empty() || *end != '\0' || errno != 0 || !(s > 0) || s > 1e9)
                    return Usage(err, "--timeout needs a positive number of seconds");
                timeout = s;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage(err, "more than one program file (use -- before program arguments)");
        }
    }
    if (file.empty())
        return Usage(err, "run needs a program file");

    std::string code;
    bool compiled = false;
    if (const int rc = LoadProgramText(file, code, compiled, err); rc != ExitOk)
        return rc;

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*timeout));
    RunPump pump(deadline);
    ScopedPump scoped(pump);

    TConsoleWindow console;
    InstallIntrinsicHooks();
    scene3d::Register3DIntrinsics();
    HeadlessConsole = true;
    // The saved screen shows the text the program wrote, as a console would.
    MirrorRedirectedOutput = !screen.empty();
    AlwaysRedirectStdHandles = true;
    RunFromDOS = true;
    std::vector<std::string> commandLine{file};
    commandLine.insert(commandLine.end(), programArgs.begin(), programArgs.end());
    SetCommandLine(commandLine);

    int status = ExitOk;
    auto fail = [&](const std::string& text, int number) {
        std::string where;
        int line = 0, column = 0;
        if (compiled && SourcePosition(LastPC, file, where, line, column))
            err << where << ":" << line << ":" << column << ": runtime error";
        else
            err << file << ": runtime error";
        if (number > 0)
            err << " " << number;
        err << ": " << text << "\n";
        status = ExitRuntimeError;
    };
    try {
        RunProgram(code, &console);
    } catch (const TrappableError& e) {
        fail(e.what(), e.number());
    } catch (const RunError& e) {
        fail(e.what(), 0);
    } catch (const ConsoleError& e) {
        fail(e.what(), 0);
    } catch (const StopRequest&) {
    } catch (const std::bad_alloc&) {
        fail("Out of memory", 0);
    } catch (const std::exception& e) {
        fail(e.what(), 0);
    }
    std::cout.flush();
    if (status == ExitOk && pump.fired()) {
        err << file << ": stopped after " << *timeout << " seconds\n";
        status = ExitTimeout;
    }
    if (!screen.empty()) {
        DrawViewerIntoScreen(console, err);
        try {
            console.VGABox().SaveScreenPng(screen);
        } catch (const std::exception& e) {
            err << "atov: cannot write " << screen << ": " << e.what() << "\n";
            if (status == ExitOk)
                status = ExitCantCreate;
        }
    }
    return status;
}

int CompileCommand(const std::vector<std::string>& args, std::ostream& err)
{
    std::string file, output;
    std::vector<std::string> includes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "-I") {
            if (i + 1 >= args.size())
                return Usage(err, a + " needs a value");
            (a == "-o" ? output : includes.emplace_back()) = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage(err, "more than one source file");
        }
    }
    if (file.empty())
        return Usage(err, "compile needs a source file");
    std::string text, problem;
    if (!ReadFile(file, text, problem)) {
        err << "atov: cannot read " << file << ": " << problem << "\n";
        return ExitNoInput;
    }
    CompiledProgram r = CompileSourceFile(file, includes);
    if (!r.compilerAvailable) {
        err << "atov: compiling sources is not available yet\n";
        return ExitUnavailable;
    }
    if (!r.readable) {
        err << "atov: cannot read " << file << "\n";
        return ExitNoInput;
    }
    for (const std::string& m : r.messages)
        err << m << "\n";
    if (r.errors > 0 || r.code.empty())
        return ExitCompileErrors;
    if (output.empty()) {
        output = file.substr(0, file.size() - 4) + ".i2l";
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << r.code;
    out.close();
    if (!out) {
        err << "atov: cannot write " << output << "\n";
        return ExitCantCreate;
    }
    return ExitOk;
}

int DeclsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    bool proto = false;
    for (const std::string& a : args) {
        if (a == "--prototypes")
            proto = true;
        else
            return Usage(err, "unknown argument " + a);
    }
    out << GetCodeDeclaration(proto) << "\r\n";
    out.flush();
    return ExitOk;
}

} // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return Usage(err, "no command given");
    const std::string& cmd = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << UsageText;
        return ExitOk;
    }
    if (cmd == "--version") {
        out << "atov " << ATOV_VERSION << "\n";
        return ExitOk;
    }
    if (cmd == "run")
        return RunCommand(rest, err);
    if (cmd == "compile")
        return CompileCommand(rest, err);
    if (cmd == "decls")
        return DeclsCommand(rest, out, err);
    if (cmd == "disasm" || cmd == "build") {
        err << "atov: " << cmd << " is not available yet\n";
        return ExitUnavailable;
    }
    return Usage(err, "unknown command " + cmd);
}

} // namespace atov::cli
