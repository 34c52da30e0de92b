#include "standalone/HeadlessRun.h"

#include "console/ConsoleWindow.h"
#include "console/ImageFiles.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"
#include "scene3d/gl/EglHeadlessHost.h"
#include "scene3d/intrinsics/Intrinsics3D.h"
#include "standalone/TerminalKeys.h"

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <langinfo.h>
#include <unistd.h>
#include <new>
#include <thread>

namespace atov::standalone {

namespace {

// A pump without a window: sleeps for real and asks the run to stop once the
// deadline (if any) has passed or a stopping signal came. Before it sleeps
// (the program waits: a delay, a key, a sound) the output the program wrote
// goes out, so a reader of a pipe sees it while the program waits.
class HeadlessPump : public EventPump {
public:
    HeadlessPump(std::optional<std::chrono::steady_clock::time_point> deadline, Machine& M) : deadline_(deadline), m_(M) {}
    void processEvents() override {}
    void sleepMs(int ms) override
    {
        FlushRedirectionQuietly(m_);
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    bool stopRequested() const override
    {
        if (TerminalKeys::SignalStop() != 0)
            return true;
        if (deadline_ && std::chrono::steady_clock::now() >= *deadline_)
            fired_ = true;
        return fired_;
    }
    bool fired() const { return fired_; }

private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    Machine& m_;
    mutable bool fired_ = false;
};

} // namespace

bool ParseCharset(const std::string& name, TTerminalCharset& charset)
{
    if (name == "auto")
        charset = TTerminalCharset::Auto;
    else if (name == "utf8" || name == "utf-8" || name == "UTF-8")
        charset = TTerminalCharset::Utf8;
    else if (name == "cp437")
        charset = TTerminalCharset::Cp437;
    else
        return false;
    return true;
}

bool LocaleIsUtf8()
{
    if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        const std::string codeset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
        return codeset == "UTF-8";
    }
    // A locale that is not installed: its name still tells.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v == nullptr || *v == '\0')
            continue;
        std::string name = v;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
    }
    return false;
}

namespace {

// Runs what `start` loads and runs, on a headless console.
int runHeadless(Machine& M, const HeadlessOptions& options, std::ostream& err,
                const std::function<void(TConsoleWindow& console)>& start)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeoutSeconds)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(*options.timeoutSeconds));
    HeadlessPump pump(deadline, M);
    ScopedPump scoped(pump);

    TConsoleWindow console;
    InstallIntrinsicHooks();
    scene3d::Register3DIntrinsics();
    Lib(M).HeadlessConsole = true;
    Lib(M).MirrorRedirectedOutput = !options.screenPng.empty();
    M.AlwaysRedirectStdHandles = true;
    M.PipeTakesBuffers = true; // (the pump flushes before every wait)
    M.RunFromDOS = true;
    SetCommandLine(M, options.commandLine);
    // A UTF-8 terminal shows the code page's characters; files and pipes get
    // the program's bytes.
    const bool utf8 = options.charset == TTerminalCharset::Utf8;
    // (The locale is asked only when a terminal is there to read it.)
    const bool outTerminal = ::isatty(1), inTerminal = ::isatty(0);
    const bool autoUtf8 =
        options.charset == TTerminalCharset::Auto && (outTerminal || inTerminal) && LocaleIsUtf8();
    M.StdOutputUtf8 = utf8 || (autoUtf8 && outTerminal);
    M.StdInputUtf8 = utf8 || (autoUtf8 && inTerminal);

    int status = HeadlessOk;
    auto fail = [&](const std::string& text, int number, int exitStatus) {
        std::optional<std::string> where;
        if (options.position)
            where = options.position(M.LastPC);
        err << (where ? *where : options.name) << ": runtime error";
        if (number > 0)
            err << " " << number;
        err << ": " << text << "\n";
        status = exitStatus;
    };
    {
        TerminalKeys keys;
        try {
            start(console);
        } catch (const TrappableError& e) {
            fail(e.what(), e.number(), HeadlessRuntimeError);
        } catch (const NotAvailableError& e) {
            fail(e.what(), 0, HeadlessUnavailable);
        } catch (const RunError& e) {
            fail(e.what(), 0, HeadlessRuntimeError);
        } catch (const ConsoleError& e) {
            fail(e.what(), 0, HeadlessRuntimeError);
        } catch (const StopRequest&) {
        } catch (const std::bad_alloc&) {
            fail("Out of memory", 0, HeadlessRuntimeError);
        } catch (const std::exception& e) {
            fail(e.what(), 0, HeadlessRuntimeError);
        }
        std::cout.flush();
        if (const int sig = TerminalKeys::SignalStop(); sig != 0) {
            status = 128 + sig;
        } else if (status == HeadlessOk && pump.fired()) {
            err << options.name << ": stopped after " << *options.timeoutSeconds << " seconds\n";
            status = HeadlessTimeout;
        }
    }
    M.StdOutputUtf8 = M.StdInputUtf8 = false;
    if (!options.screenPng.empty()) {
        // A shown 3D viewer is part of the picture.
        std::string problem;
        if (!scene3d::DrawViewerIntoScreen(scene3d::ConsoleViewer(M), console.VGABox().Pixels(), problem))
            err << options.tool << ": warning: the 3D viewer is not drawn (" << problem << ")\n";
        try {
            // The format follows the extension, as for SaveBitmap.
            if (ImageExtension(options.screenPng) == ".png")
                console.VGABox().SaveScreenPng(options.screenPng);
            else
                SaveBitmapByExtension(options.screenPng, console.VGABox().Pixels(), 0);
        } catch (const std::exception& e) {
            err << options.tool << ": cannot write " << options.screenPng << ": " << e.what() << "\n";
            if (status == HeadlessOk)
                status = HeadlessCantCreate;
        }
    }
    return status;
}

} // namespace

int RunHeadless(Machine& M, const std::string& code, const HeadlessOptions& options, std::ostream& err)
{
    return runHeadless(M, options, err, [&](TConsoleWindow& console) {
        if (options.run)
            options.run(M, ParseI2LText(code, M.MaxLoadSize), console);
        else
            RunProgram(M, code, &console);
    });
}

int RunHeadless(Machine& M, const ProgramImage& image, const HeadlessOptions& options, std::ostream& err)
{
    return runHeadless(M, options, err, [&](TConsoleWindow& console) {
        if (options.run)
            options.run(M, image, console);
        else
            RunProgram(M, image, &console);
    });
}

} // namespace atov::standalone
