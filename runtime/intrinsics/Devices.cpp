/*
 * Routes every byte of the run-time's device I/O through a table with one row per device and one
 * column per function, chosen by the NOWDEV and NOWFUN globals and dispatched by KHAND, which
 * raises an I/O error when the pair is out of range or the routine reports failure. The string
 * entry points send text for devices 0 and 1 straight to the redirection stream when they can, and
 * otherwise pass a copy to DeviceString. DeviceString writes devices 0, 1 and 6 in runs and falls
 * back to KHAND byte by byte for the rest. Console devices either leave the window mode or enter
 * it, setting the screen's clip rectangle from WinCorners and Dev6Mode. The printers collect bytes
 * into strings that are piped to a spooler process on Close Output. InitializeConsole seeds the
 * device 8 buffer from the command arguments.
 */
#include "runtime/intrinsics/Devices.h"

#include "console/ConsoleWindow.h"
#include "console/ImageFiles.h"
#include "platform/EventPump.h"
#include "runtime/RunSupport.h"
#include "runtime/intrinsics/ConsoleIntrinsics.h"
#include "runtime/serial/CommPort.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <vector>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the spooler inherits the run-time's environment.
extern char** environ;

namespace atov {

// Row of DeviceChannels that KHAND dispatches to; NOWFUN below is the column.
int NOWDEV = 0;
int NOWFUN = 0;
// Set by KHAND whenever an output-function byte is dispatched, even one that then fails.
bool OutputFlag = false;

// DiskIn gives one Ctrl-Z with success at end of file; with this set, later reads past the end
// fail.
bool EOFFlag = false;
std::uint8_t DiskChar = 0;
// Bytes collected for device 2 (and RawPrintStr for device 5) until Close Output spools them as
// one job.
std::string PrintStr;
std::string RawPrintStr;
// Clip rectangle for devices 6 and 9, applied to the screen before each window write and read back
// by ResetWindow.
TWinCorners WinCorners;
// Low four bits pick the window mode (1 wrap, 2 clip, anything else scroll); a nonzero bits 8–15
// hides the cursor during window writes. Example 0x0102: clip, cursor hidden.
std::int32_t Dev6Mode = 0;
std::string PseudoBuffer;
// 1-based read position into PseudoBuffer; past the end, reads give Ctrl-Z without advancing.
std::size_t PseudoInx = 1;

// When set, keyboard reads that find no redirected input get Ctrl-Z instead of waiting for a key.
bool HeadlessConsole = false;
// When set, output to devices 0 and 1 that went to redirection is also written on the screen.
bool MirrorRedirectedOutput = false;
bool WaitsAborted = false;
std::function<void()> BeepHook;
// A name with a slash is tested as a path; otherwise it is searched on PATH. Empty means no
// printer.
std::string PrintSpoolerCommand = "lp";
std::function<bool()> PrinterSetupHook;
TDebugWindowHooks DebugWindowHooks;
std::string DebugText;
std::string DebugKeyBuffer;

namespace {

constexpr std::uint8_t CtrlZ = 26;

// Whether Init Output found a spooler for devices 2 and 5.
bool gPrintOpen = false;
bool gRawPrintOpen = false;

// Throws for routines that cannot work without a console; LeaveWindowMode and ResetWindow instead
// return quietly when there is none.
TConsoleWindow& console()
{
    TConsoleWindow* c = DeviceConsole();
    if (!c)
        throw FatalRunError("No console for device I/O");
    return *c;
}

TVGAWindow& screen() { return console().VGABox(); }

// ---- window mode --------------------------------------------------------------

// Every console byte comes here: the clip window is only written when it
// is not the whole screen already.
void LeaveWindowMode()
{
    TConsoleWindow* c = DeviceConsole();
    if (!c)
        return;
    TVGAWindow& s = c->VGABox();
    if (!(s.ClipWindow() == TRect{0, 0, s.Columns() - 1, s.Rows() - 1}))
        s.ResetClipWindow();
    // The scroll mode is set even when the clip window was already the whole screen.
    s.WinMode = wmScroll;
}

void EnterWindowMode()
{
    TVGAWindow& s = screen();
    // The corners are reapplied on every write, so changes to WinCorners between writes take
    // effect at once.
    s.SetClipWindow(TRect{WinCorners.Left, WinCorners.Top, WinCorners.Right, WinCorners.Bottom});
    switch (Dev6Mode & 15) {
    case 1:
        s.WinMode = wmWrap;
        break;
    case 2:
        s.WinMode = wmClip;
        break;
    default:
        s.WinMode = wmScroll;
        break;
    }
}

void ResetWindow()
{
    TConsoleWindow* c = DeviceConsole();
    if (!c) {
        // With no console the corners fall back to all zero.
        WinCorners = TWinCorners{};
        return;
    }
    TVGAWindow& s = c->VGABox();
    s.ResetWindowMode();
    s.WinMode = wmScroll;
    const TRect r = s.ClipWindow();
    // The corners take whatever clip window the screen reports after its mode reset.
    WinCorners = TWinCorners{r.Left, r.Top, r.Right, r.Bottom};
}

// Writes in the window (devices 6 and 9 echo too); the cursor is hidden for
// the write when the mode word asks for it.
void WindowWrite(std::string_view s)
{
    EnterWindowMode();
    TVGAWindow& w = screen();
    const bool hide = ((Dev6Mode >> 8) & 0xFF) != 0;
    // The previous cursor state is saved so that it is restored rather than forced on.
    const bool shown = w.ShowCursor();
    if (hide)
        w.SetShowCursor(false);
    w.ExpandTabs = false;
    w.UseAttribute = true;
    // If StringOut throws, the cursor is restored on that path too before the exception goes on.
    try {
        w.StringOut(s);
    } catch (...) {
        if (hide)
            w.SetShowCursor(shown);
        throw;
    }
    if (hide)
        w.SetShowCursor(shown);
}

// ---- redirected / headless input ------------------------------------------------

// The next redirected input byte; in headless mode Ctrl-Z when there is none.
bool NextRedirected(std::uint8_t& c)
{
    // Redirection is tried first, so the headless Ctrl-Z comes only once the stream is exhausted.
    if (GetRedirectInput(c))
        return true;
    if (HeadlessConsole) {
        c = CtrlZ;
        return true;
    }
    return false;
}

// ---- routines -----------------------------------------------------------------

bool Nothing(std::uint8_t& c)
{
    c = 0;
    return true;
}

// Device 0 and 1 Init Input: reset the key buffer and the redirected input.
bool ResetKeys(std::uint8_t& c)
{
    c = 0;
    if (TConsoleWindow* con = DeviceConsole())
        con->ResetKeyInBuffer();
    ResetRedirection();
    return true;
}

// Console output, device 0, one byte.
bool CONOUT(std::uint8_t& c)
{
    LeaveWindowMode();
    // True from RedirectOutput means the byte went to the redirection stream, so the screen is
    // skipped unless mirroring.
    if (RedirectOutput(c) && !MirrorRedirectedOutput)
        return true;
    TVGAWindow& s = screen();
    switch (c) {
    // Bell goes to BeepHook and does nothing without one. Backspace moves the cursor left without
    // erasing. Form feed clears with UseAttribute off, then restores the previous setting.
    case 7:
        if (BeepHook)
            BeepHook();
        break;
    case 8:
        s.MoveCursor(-1, 0);
        break;
    case 12: {
        const bool use = s.UseAttribute;
        s.UseAttribute = false;
        s.Clear();
        s.UseAttribute = use;
        break;
    }
    default:
        // Other bytes are written with tabs expanded. TVOUT below instead sends bell and form feed
        // to CharOut as ordinary bytes, with no tab expansion.
        s.ExpandTabs = true;
        s.UseAttribute = true;
        s.CharOut(static_cast<char>(c));
        break;
    }
    return true;
}

// Screen output, device 1, one byte.
bool TVOUT(std::uint8_t& c)
{
    LeaveWindowMode();
    if (RedirectOutput(c) && !MirrorRedirectedOutput)
        return true;
    TVGAWindow& s = screen();
    if (c == 8) {
        s.MoveCursor(-1, 0);
    } else {
        s.ExpandTabs = false;
        s.CharOut(static_cast<char>(c));
    }
    return true;
}

// Buffered line input, device 0.
bool BUFKEY(std::uint8_t& c)
{
    LeaveWindowMode();
    TConsoleWindow& con = console();
    // Redirected input is only fed when nothing is buffered and no key waits, so typed keys come
    // first.
    if (con.KeyInBuffer().empty() && !con.KeyPressed()) {
        con.EchoFlag = true;
        EventPump& pump = currentPump();
        bool fed = false; // something of this line was fed
        bool lastCR = false;
        std::size_t count = 0;
        std::uint8_t b;
        // The loop stops when the application closes, Ctrl-C is pressed, or redirected input runs
        // out; in headless mode it runs out as Ctrl-Z.
        while (!pump.applicationClosing() && !con.CtrlCPressed && NextRedirected(b)) {
            if (b == CtrlZ) {
                if (!fed) {
                    // End of input with nothing pending: the program reads Ctrl-Z.
                    con.EchoFlag = false;
                    c = CtrlZ;
                    return true;
                }
                // A CR is only added when the line did not already end in one, so it is never
                // doubled.
                if (!lastCR)
                    con.InjectKeystroke(13);
                break;
            }
            if (b == 10) {
                // A bare LF ends the line as Enter would.
                if (!lastCR)
                    con.InjectKeystroke(13);
                break;
            }
            con.InjectKeystroke(b);
            fed = true;
            lastCR = (b == 13);
            if (con.CtrlCPressed)
                break;
            // The console's line buffer is bounded: a longer line is passed
            // on in parts (each ended by CR) rather than cut.
            if (++count >= TConsoleWindow::KeyBufferLimit - 1) {
                // With limit L, a CR goes in after L-1 bytes; the remaining bytes stay in the
                // stream for the next call.
                if (!lastCR)
                    con.InjectKeystroke(13);
                break;
            }
        }
    }
    // Reads from the line just fed, or from typed input when nothing was fed.
    c = con.BuffererKeyIn();
    con.EchoFlag = false;
    return true;
}

// One key, device 1.
bool KEYIN(std::uint8_t& c)
{
    LeaveWindowMode();
    if (NextRedirected(c))
        return true;
    c = console().KeyBoardIn();
    return true;
}

// Key with echo, devices 6 and 9.
bool WNDCHN(std::uint8_t& c)
{
    TConsoleWindow& con = console();
    // Ctrl-C is suppressed only for the key read, and the flag is cleared on both the normal and
    // the exception path.
    con.SuppressCtrlC = true;
    try {
        c = ConsoleKeyIn();
    } catch (...) {
        con.SuppressCtrlC = false;
        throw;
    }
    con.SuppressCtrlC = false;
    const char ch = static_cast<char>(c);
    WindowWrite(std::string_view(&ch, 1));
    return true;
}

bool WNDOUT(std::uint8_t& c)
{
    const char ch = static_cast<char>(c);
    WindowWrite(std::string_view(&ch, 1));
    return true;
}

bool ResetWindowRoutine(std::uint8_t& c)
{
    c = 0;
    ResetWindow();
    return true;
}

bool GraphicsTextOut(std::uint8_t& c)
{
    const char ch = static_cast<char>(c);
    // Device 9 echoes input through the window but writes output as graphics text.
    screen().GraphicsTextOut(std::string_view(&ch, 1));
    return true;
}

// ---- device 3: disk file ----------------------------------------------------------

bool DiskInitInput(std::uint8_t& c)
{
    c = 0;
    DiskChar = 0;
    EOFFlag = false;
    // Success is whatever FileRewind reports for the input handle.
    return FileRewind(INHAND);
}

bool DiskInitOutput(std::uint8_t& c)
{
    c = 0;
    return FileRewind(OTHAND);
}

bool DiskIn(std::uint8_t& c)
{
    // No open handle makes the routine fail, so KHAND raises an I/O error.
    if (INHAND < 0) {
        c = 0;
        return false;
    }
    std::uint8_t b = 0;
    ssize_t n;
    // Interrupted reads are retried; only a read of one byte counts as data.
    do
        n = ::read(INHAND, &b, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1) {
        c = b;
        DiskChar = b;
        return true;
    }
    // End of file and read errors are treated the same way.
    c = CtrlZ;
    if (EOFFlag)
        return false;
    EOFFlag = true;
    return true;
}

bool DiskOut(std::uint8_t& c)
{
    if (OTHAND < 0)
        return false;
    ssize_t n;
    do
        n = ::write(OTHAND, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

bool DiskCloseOutput(std::uint8_t& c)
{
    c = 0;
    DiskChar = 0;
    return true;
}

// ---- devices 2 and 5: printers ---------------------------------------------------

bool SpoolerAvailable()
{
    const std::string& cmd = PrintSpoolerCommand;
    if (cmd.empty())
        return false;
    if (cmd.find('/') != std::string::npos)
        return ::access(cmd.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // When PATH is unset, this default search list is used.
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH element means the current directory, e.g. "/usr/bin::/bin" also tests
        // "./lp".
        if (dir.empty())
            dir = ".";
        const std::string full = dir + "/" + cmd;
        struct stat st;
        // The candidate must be a regular executable file; directories with that name are skipped.
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// Runs the spooler with `raw` options and feeds it `data`; true when it
// started and ended with status 0.
bool SpoolJob(const std::string& data, bool raw)
{
    std::vector<std::string> args{PrintSpoolerCommand};
    if (raw) {
        args.push_back("-o");
        args.push_back("raw");
        args.push_back("-t");
        args.push_back("My Document");
    }
    // argv points into the strings of args, which must stay alive until the spawn has run.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // Both ends are close-on-exec; the dup2 below puts the read end on the child's stdin without
    // that flag, so the child does not inherit the write end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    FlushRedirection();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return false;
    }
    // The spooler may end before reading everything: no SIGPIPE for us.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    bool written = true;
    std::size_t off = 0;
    while (off < data.size()) {
        // A partial write continues from off; zero or an error other than EINTR stops the job as
        // failed.
        const ssize_t n = ::write(fds[1], data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        off += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    int status = 0;
    // The child is always waited for, even after a failed write, with EINTR retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal counts as failure, as does any nonzero exit status.
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- device 4: the serial port ------------------------------------------------------

// The settings dialog; Cancel keeps the settings and is no error.
bool SerialSetup(std::uint8_t& c)
{
    c = 0;
    // Without a hook the setup does nothing and succeeds.
    if (SerialSetupHook)
        SerialSetupHook(ComPort);
    return true;
}

bool SerialOpen(std::uint8_t& c)
{
    c = 0;
    ComPort.SetPortStatus(true);
    return true;
}

bool SerialIn(std::uint8_t& c)
{
    // SerialWaitStep is passed in to run while the port waits for a byte.
    c = ComPort.ReadChar(SerialWaitStep);
    return true;
}

bool SerialOut(std::uint8_t& c)
{
    ComPort.WriteChar(c, SerialWaitStep);
    return true;
}

bool SerialClose(std::uint8_t& c)
{
    c = 0;
    ComPort.SetPortStatus(false);
    return true;
}

bool PrinterSetup(std::uint8_t& c)
{
    c = 0;
    return PrinterSetupHook ? PrinterSetupHook() : true;
}

bool PrintInitOutput(std::uint8_t& c)
{
    c = 0;
    PrintStr.clear();
    // Init Output fails when no spooler is found, so the error comes before any bytes are
    // collected.
    gPrintOpen = SpoolerAvailable();
    return gPrintOpen;
}

bool PrintCollect(std::uint8_t& c)
{
    PrintStr += static_cast<char>(c);
    return true;
}

bool PrintClose(std::uint8_t& c)
{
    c = 0;
    // Without a spooler found at Init Output, one is looked for again here; if there is still
    // none, the collected text stays and the close fails.
    if (!gPrintOpen && !SpoolerAvailable())
        return false;
    gPrintOpen = false;
    const bool ok = SpoolJob(PrintStr, false);
    // The collected text is cleared whether or not the job succeeded.
    PrintStr.clear();
    return ok;
}

bool RawInitOutput(std::uint8_t& c)
{
    c = 0;
    RawPrintStr.clear();
    gRawPrintOpen = SpoolerAvailable();
    return gRawPrintOpen;
}

bool RawCollect(std::uint8_t& c)
{
    RawPrintStr += static_cast<char>(c);
    return true;
}

bool RawClose(std::uint8_t& c)
{
    c = 0;
    if (!gRawPrintOpen && !SpoolerAvailable())
        return false;
    gRawPrintOpen = false;
    SpoolJob(RawPrintStr, true); // a failed raw job is not reported
    RawPrintStr.clear();
    return true;
}

// ---- device 8: pseudo buffer ------------------------------------------------------

bool PseudoRewind(std::uint8_t& c)
{
    c = 0;
    // Rewind only moves the read position; Init Output empties the buffer as well.
    PseudoInx = 1;
    return true;
}

bool PseudoClear(std::uint8_t& c)
{
    c = 0;
    PseudoBuffer.clear();
    PseudoInx = 1;
    return true;
}

bool PseudoIn(std::uint8_t& c)
{
    // Example "ab\r\n": reads give a, b, CR, LF, then Ctrl-Z on every later read.
    if (PseudoInx >= 1 && PseudoInx <= PseudoBuffer.size()) {
        c = static_cast<std::uint8_t>(PseudoBuffer[PseudoInx - 1]);
        ++PseudoInx;
    } else {
        c = CtrlZ;
    }
    return true;
}

bool PseudoOut(std::uint8_t& c)
{
    PseudoBuffer += static_cast<char>(c);
    return true;
}

// ---- device 10: debug window ------------------------------------------------------

bool DebugClearKeys(std::uint8_t& c)
{
    c = 0;
    DebugKeyBuffer.clear();
    return true;
}

bool DebugClearWindow(std::uint8_t& c)
{
    c = 0;
    if (DebugWindowHooks.clear)
        DebugWindowHooks.clear();
    else
        DebugText.clear();
    return true;
}

bool DebugIn(std::uint8_t& c)
{
    EventPump& pump = currentPump();
    // Each read pumps events and sleeps 1 ms, so a program polling for keys does not spin while
    // the buffer is empty.
    pump.processEvents();
    pump.sleepMs(1);
    if (DebugKeyBuffer.empty()) {
        c = CtrlZ;
    } else {
        c = static_cast<std::uint8_t>(DebugKeyBuffer.front());
        // Keys are taken from the front, oldest first.
        DebugKeyBuffer.erase(0, 1);
    }
    return true;
}

bool DebugOut(std::uint8_t& c)
{
    if (DebugWindowHooks.append)
        DebugWindowHooks.append(c);
    else
        DebugText += static_cast<char>(c);
    return true;
}

} // namespace

// The column index is the function number in NOWFUN and the row is the device number in NOWDEV.
// Every function of device 7 succeeds with byte 0, as does Byte In on the printers.
const std::array<std::array<TDeviceRoutine, DeviceFunctionCount>, DeviceCount> DeviceChannels = {{
    // Init Input        Init Output          Byte In        Byte Out         Close Output      Close Input
    {ResetKeys,          Nothing,             BUFKEY,        CONOUT,          Nothing,          Nothing}, // 0
    {ResetKeys,          Nothing,             KEYIN,         TVOUT,           Nothing,          Nothing}, // 1
    {PrinterSetup,       PrintInitOutput,     Nothing,       PrintCollect,    PrintClose,       Nothing}, // 2
    {DiskInitInput,      DiskInitOutput,      DiskIn,        DiskOut,         DiskCloseOutput,  Nothing}, // 3
    {SerialSetup,        SerialOpen,          SerialIn,      SerialOut,       SerialClose,      Nothing}, // 4
    {PrinterSetup,       RawInitOutput,       Nothing,       RawCollect,      RawClose,         Nothing}, // 5
    {Nothing,            ResetWindowRoutine,  WNDCHN,        WNDOUT,          Nothing,          Nothing}, // 6
    {Nothing,            Nothing,             Nothing,       Nothing,         Nothing,          Nothing}, // 7
    {PseudoRewind,       PseudoClear,         PseudoIn,      PseudoOut,       Nothing,          Nothing}, // 8
    {Nothing,            ResetWindowRoutine,  WNDCHN,        GraphicsTextOut, Nothing,          Nothing}, // 9
    {DebugClearKeys,     DebugClearWindow,    DebugIn,       DebugOut,        Nothing,          Nothing}, // 10
}};

void PrintPage(const PixelBuffer& Page)
{
    if (!SpoolerAvailable())
        throw ConsoleError("Printer not available");
    // 300 dots per inch given in pixels per metre: 300 / 0.0254 = 11811.02, rounded to 11811.
    const std::vector<unsigned char> png = EncodePngRGBA(Page, static_cast<int>(std::lround(300 / 0.0254)));
    if (!SpoolJob(std::string(png.begin(), png.end()), false))
        throw ConsoleError("Printing failed");
}

std::string GetIOFunctionStr(int Fn)
{
    static const char* const names[] = {"Init Input", "Init Output", "Byte In", "Byte Out",
                                        "Close Output", "Close Input", "Open Input", "Open Output"};
    // Function numbers 0 to 7 have names; any other number gives an empty name.
    return Fn >= 0 && Fn < 8 ? names[Fn] : "";
}

void RaiseIOError(int Dev, int Fn)
{
    // The message names the device and the function, with code 3.
    HandleI2LError("I/O Error. Dev: " + std::to_string(Dev) + " Func: " + GetIOFunctionStr(Fn), 3);
}

std::uint8_t KHAND(std::uint8_t C)
{
    if (NOWFUN == OUTFUN)
        OutputFlag = true;
    if (NOWDEV < 0 || NOWDEV >= DeviceCount || NOWFUN < 0 || NOWFUN >= DeviceFunctionCount) {
        RaiseIOError(NOWDEV, NOWFUN);
        // Out of range, an input call returns 0 and others return the byte unchanged, should
        // RaiseIOError return.
        return NOWFUN == INPFUN ? 0 : C;
    }
    // The routine may replace C; what it leaves is returned, which is how input bytes come back.
    if (!DeviceChannels[static_cast<std::size_t>(NOWDEV)][static_cast<std::size_t>(NOWFUN)](C))
        RaiseIOError(NOWDEV, NOWFUN);
    return C;
}

// KHandString on a device other than a redirection stream.
static void DeviceString(std::string_view S)
{
    // Devices 0, 1 and 6 write the text in runs; all other devices go through KHAND one byte at a
    // time.
    switch (NOWDEV) {
    case 0: {
        LeaveWindowMode();
        if (RedirectString(S) && !MirrorRedirectedOutput)
            return;
        TVGAWindow& s = screen();
        s.ExpandTabs = true;
        s.UseAttribute = true;
        std::size_t start = 0;
        for (std::size_t i = 0; i < S.size(); ++i) {
            const char ch = S[i];
            // Text is split at bell and form feed. "Hi\aX" becomes StringOut("Hi"), a beep, then
            // StringOut("X").
            if (ch != 7 && ch != 12)
                continue;
            if (i > start)
                s.StringOut(S.substr(start, i - start));
            if (ch == 7) {
                if (BeepHook)
                    BeepHook();
            } else {
                const bool use = s.UseAttribute;
                s.UseAttribute = false;
                s.Clear();
                s.UseAttribute = use;
            }
            // Both settings are put back on after each control byte, so the next run is written
            // the same way as the first.
            s.ExpandTabs = true;
            s.UseAttribute = true;
            start = i + 1;
        }
        if (start < S.size())
            s.StringOut(S.substr(start));
        return;
    }
    case 1: {
        LeaveWindowMode();
        if (RedirectString(S) && !MirrorRedirectedOutput)
            return;
        TVGAWindow& s = screen();
        s.ExpandTabs = false;
        s.StringOut(S);
        return;
    }
    case 6:
        WindowWrite(S);
        return;
    default:
        break;
    }
    // NOWFUN and OutputFlag are saved and restored, so the byte loop leaves the caller's function
    // state as it was.
    const int saved = NOWFUN;
    NOWFUN = OUTFUN;
    const bool flag = OutputFlag;
    for (char ch : S)
        KHAND(static_cast<std::uint8_t>(ch));
    OutputFlag = flag;
    NOWFUN = saved;
}

void KHandString(std::string_view S)
{
    // When not mirroring, redirected text needs no copy. When mirroring, DeviceString both
    // redirects it and writes it on the screen.
    if ((NOWDEV == 0 || NOWDEV == 1) && !MirrorRedirectedOutput) {
        LeaveWindowMode();
        if (RedirectString(S))
            return;
    }
    // The screen and the other devices may let events through (a bell, a
    // wait for the serial port): they write a copy of text that may stand in
    // the image.
    DeviceString(std::string(S));
}

void KHandString(std::string_view Head, char Tail)
{
    if ((NOWDEV == 0 || NOWDEV == 1) && !MirrorRedirectedOutput) {
        LeaveWindowMode();
        if (RedirectString(Head, Tail))
            return;
    }
    std::string s;
    // Head and Tail are joined into one string so the device sees a single write.
    s.reserve(Head.size() + 1);
    s.append(Head);
    s += Tail;
    DeviceString(s);
}

void KHandBytes(int Dev, std::string_view S)
{
    if (S.empty())
        return;
    // Devices 0 and 1 leave the window mode and, redirected, only append to
    // the stream: for the whole text at once the same as byte by byte.
    if ((Dev == 0 || Dev == 1) && !MirrorRedirectedOutput) {
        // The globals are set as a byte-by-byte write would leave them, even when the whole text
        // goes to redirection.
        NOWDEV = Dev;
        NOWFUN = OUTFUN;
        OutputFlag = true;
        LeaveWindowMode();
        if (RedirectString(S))
            return;
    }
    for (char ch : S) {
        // They are set again for every byte, so each dispatch goes to the Byte Out of Dev.
        NOWDEV = Dev;
        NOWFUN = OUTFUN;
        KHAND(static_cast<std::uint8_t>(ch));
    }
}

void InitializeConsole()
{
    ResetWindow();
    if (TConsoleWindow* c = DeviceConsole())
        c->ResetKeyInBuffer();
    PseudoBuffer.clear();
    // Arguments from index 1 are joined by spaces and ended with CR LF: {"prog","a","b"} gives "a
    // b\r\n"; with no arguments, just "\r\n".
    for (std::size_t i = 1; i < ComArgs.size(); ++i) {
        if (i > 1)
            PseudoBuffer += ' ';
        PseudoBuffer += ComArgs[i];
    }
    PseudoBuffer += "\r\n";
    PseudoInx = 1;
    EOFFlag = false;
    DiskChar = 0;
    WaitsAborted = false;
    // Clearing the abort flags lets later waits on the port and console work again.
    ComPort.AbortWait = false;
}

void ResetDeviceWindow() { ResetWindow(); }

void AbortConsoleFunctions()
{
    WaitsAborted = true;
    ComPort.AbortWait = true;
    // Aborting also closes the serial port and sets AbortInput on the console, if there is one.
    ComPort.SetPortStatus(false);
    if (TConsoleWindow* c = DeviceConsole())
        c->AbortInput = true;
}

// May be null; callers either check it or go through console(), which throws.
TConsoleWindow* DeviceConsole() { return GlobalConsole; }

std::uint8_t ConsoleKeyIn()
{
    TConsoleWindow& con = console();
    // In headless mode with no key waiting, a redirected byte or Ctrl-Z is returned instead of
    // waiting for the keyboard.
    if (HeadlessConsole && !con.KeyPressed()) {
        std::uint8_t b;
        if (!GetRedirectInput(b))
            b = CtrlZ;
        return b;
    }
    return con.KeyBoardIn();
}

} // namespace atov
