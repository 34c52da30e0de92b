/*
 * Implements the numbered character devices. A table maps each device and I/O function to a
 * routine that takes the machine and one byte by reference and returns false on failure. KHAND
 * picks the routine from NOWDEV and NOWFUN and turns a failure into error 3. The string paths
 * (KHandString, KHandBytes, KHandRedirected) send whole texts to a redirection stream or the
 * screen at once, and fall back to byte-by-byte KHAND for the other devices. The state kept
 * between calls lives in the machine's LibraryState: window corners and mode word, disk EOF flag,
 * printer texts, pseudo buffer and index, debug keys. InitializeConsole loads it at run start, and
 * AbortConsoleFunctions releases pending waits.
 */
#include "library/Devices.h"

#include "console/ConsoleWindow.h"
#include "console/ImageFiles.h"
#include "platform/EventPump.h"
#include "runtime/RunSupport.h"
#include "library/ConsoleIntrinsics.h"
#include "library/serial/CommPort.h"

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

// The process environment, passed unchanged to the spawned print spooler.
extern char** environ;

namespace atov {

namespace {

// Input routines return this byte when their data runs out (disk end of file, empty pseudo buffer,
// no debug key, headless console with no input).
constexpr std::uint8_t CtrlZ = 26;

// Every routine that needs the screen or keyboard goes through here, so a run without a console
// fails with a fatal error instead of dereferencing null.
TConsoleWindow& console(Machine& M)
{
    TConsoleWindow* c = DeviceConsole(M);
    if (!c)
        throw FatalRunError("No console for device I/O");
    return *c;
}

TVGAWindow& screen(Machine& M) { return console(M).VGABox(); }

// ---- window mode --------------------------------------------------------------

// Every console byte comes here: the clip window is only written when it
// is not the whole screen already.
void LeaveWindowMode(Machine& M)
{
    TConsoleWindow* c = DeviceConsole(M);
    if (!c)
        return;
    TVGAWindow& s = c->VGABox();
    if (!(s.ClipWindow() == TRect{0, 0, s.Columns() - 1, s.Rows() - 1}))
        s.ResetClipWindow();
    s.WinMode = wmScroll;
}

// Makes the device-6 window corners the clip window and picks the overflow behaviour from the low
// 4 bits of Dev6Mode. For example, 0x0102 gives low bits 2, which is clip; any value other than 1
// or 2 falls back to scroll.
void EnterWindowMode(Machine& M)
{
    TVGAWindow& s = screen(M);
    const TWinCorners& w = Lib(M).WinCorners;
    s.SetClipWindow(TRect{w.Left, w.Top, w.Right, w.Bottom});
    switch (Lib(M).Dev6Mode & 15) {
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

// Without a console, only the stored corners are zeroed. With one, the window mode is reset and
// the corners are read back from the resulting clip window, so Lib(M).WinCorners and the screen
// agree afterwards.
void ResetWindow(Machine& M)
{
    TConsoleWindow* c = DeviceConsole(M);
    if (!c) {
        Lib(M).WinCorners = TWinCorners{};
        return;
    }
    TVGAWindow& s = c->VGABox();
    s.ResetWindowMode();
    s.WinMode = wmScroll;
    const TRect r = s.ClipWindow();
    Lib(M).WinCorners = TWinCorners{r.Left, r.Top, r.Right, r.Bottom};
}

// Writes in the window (devices 6 and 9 echo too); the cursor is hidden for
// the write when the mode word asks for it.
void WindowWrite(Machine& M, std::string_view s)
{
    EnterWindowMode(M);
    TVGAWindow& w = screen(M);
    // Bits 8 to 15 of the mode word ask for a hidden cursor: for example, 0x0102 hides it, while
    // 0x0002 leaves it as it is.
    const bool hide = ((Lib(M).Dev6Mode >> 8) & 0xFF) != 0;
    const bool shown = w.ShowCursor();
    if (hide)
        w.SetShowCursor(false);
    w.ExpandTabs = false;
    w.UseAttribute = true;
    // The cursor state is restored on both the normal and the exception path, so a stop raised
    // during the write does not leave the cursor hidden.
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
bool NextRedirected(Machine& M, std::uint8_t& c)
{
    if (GetRedirectInput(M, c))
        return true;
    // In headless mode the input never blocks: with no redirected byte left, the reader sees
    // Ctrl-Z as end of input.
    if (Lib(M).HeadlessConsole) {
        c = CtrlZ;
        return true;
    }
    return false;
}

// ---- routines -----------------------------------------------------------------

bool Nothing(Machine&, std::uint8_t& c)
{
    c = 0;
    return true;
}

// Device 0 and 1 Init Input: reset the key buffer and the redirected input.
bool ResetKeys(Machine& M, std::uint8_t& c)
{
    // Clears both key sources, so the next read starts from fresh input whether it comes from the
    // keyboard or from redirection.
    c = 0;
    if (TConsoleWindow* con = DeviceConsole(M))
        con->ResetKeyInBuffer();
    ResetRedirection(M);
    return true;
}

// Console output, device 0, one byte.
bool CONOUT(Machine& M, std::uint8_t& c)
{
    LeaveWindowMode(M);
    // Redirected output is complete here unless mirroring is on; with mirroring, the byte is also
    // drawn on the screen below.
    if (RedirectOutput(M, c) && !Lib(M).MirrorRedirectedOutput)
        return true;
    TVGAWindow& s = screen(M);
    switch (c) {
    case 7:
        if (const auto& beep = libraryHostHooks().beep)
            beep();
        break;
    case 8:
        s.MoveCursor(-1, 0);
        break;
    // Form feed clears the screen with UseAttribute switched off for the clear only, then puts the
    // flag back as it was.
    case 12: {
        const bool use = s.UseAttribute;
        s.UseAttribute = false;
        s.Clear();
        s.UseAttribute = use;
        break;
    }
    default:
        s.ExpandTabs = true;
        s.UseAttribute = true;
        s.CharOut(static_cast<char>(c));
        break;
    }
    return true;
}

// Screen output, device 1, one byte.
bool TVOUT(Machine& M, std::uint8_t& c)
{
    LeaveWindowMode(M);
    if (RedirectOutput(M, c) && !Lib(M).MirrorRedirectedOutput)
        return true;
    TVGAWindow& s = screen(M);
    if (c == 8) {
        s.MoveCursor(-1, 0);
    } else {
        s.ExpandTabs = false;
        s.CharOut(static_cast<char>(c));
    }
    return true;
}

// Buffered line input, device 0.
bool BUFKEY(Machine& M, std::uint8_t& c)
{
    LeaveWindowMode(M);
    TConsoleWindow& con = console(M);
    // Redirected input is fed into the console as keystrokes only when the console has nothing
    // pending. A line already typed, or still in the buffer from an earlier call, is consumed
    // first.
    if (con.KeyInBuffer().empty() && !con.KeyPressed()) {
        con.EchoFlag = true;
        EventPump& pump = currentPump();
        bool fed = false; // something of this line was fed
        bool lastCR = false;
        std::size_t count = 0;
        std::uint8_t b;
        // Reads one input line per call. For example, "ab\r\n" injects 'a', 'b' and CR; the LF
        // then ends the loop without a second CR because lastCR is set.
        while (!pump.applicationClosing() && !con.CtrlCPressed && NextRedirected(M, b)) {
            if (b == CtrlZ) {
                if (!fed) {
                    // End of input with nothing pending: the program reads Ctrl-Z.
                    con.EchoFlag = false;
                    c = CtrlZ;
                    return true;
                }
                // Ctrl-Z after part of a line ends that line as if Enter were pressed. The Ctrl-Z
                // itself is not passed on, so the next call sees the end of input with nothing fed
                // and returns Ctrl-Z.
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
            // A CR in the middle of the input does not end the loop. It only stops a following LF,
            // Ctrl-Z or length break from adding another CR.
            lastCR = (b == 13);
            if (con.CtrlCPressed)
                break;
            // The console's line buffer is bounded: a longer line is passed
            // on in parts (each ended by CR) rather than cut.
            if (++count >= TConsoleWindow::KeyBufferLimit - 1) {
                if (!lastCR)
                    con.InjectKeystroke(13);
                break;
            }
        }
    }
    // The result is taken from the console's line buffer one byte per call; later calls drain the
    // rest of the line before the loop above runs again.
    c = con.BuffererKeyIn();
    con.EchoFlag = false;
    return true;
}

// One key, device 1.
bool KEYIN(Machine& M, std::uint8_t& c)
{
    LeaveWindowMode(M);
    if (NextRedirected(M, c))
        return true;
    c = console(M).KeyBoardIn();
    return true;
}

// Key with echo, devices 6 and 9.
bool WNDCHN(Machine& M, std::uint8_t& c)
{
    TConsoleWindow& con = console(M);
    // Ctrl-C handling is suppressed only while the key is read, and is switched back on even when
    // the read throws.
    con.SuppressCtrlC = true;
    try {
        c = ConsoleKeyIn(M);
    } catch (...) {
        con.SuppressCtrlC = false;
        throw;
    }
    con.SuppressCtrlC = false;
    const char ch = static_cast<char>(c);
    // The key read is echoed into the device window through the same path as WNDOUT.
    WindowWrite(M, std::string_view(&ch, 1));
    return true;
}

bool WNDOUT(Machine& M, std::uint8_t& c)
{
    const char ch = static_cast<char>(c);
    WindowWrite(M, std::string_view(&ch, 1));
    return true;
}

bool ResetWindowRoutine(Machine& M, std::uint8_t& c)
{
    c = 0;
    ResetWindow(M);
    return true;
}

bool GraphicsTextOut(Machine& M, std::uint8_t& c)
{
    const char ch = static_cast<char>(c);
    screen(M).GraphicsTextOut(std::string_view(&ch, 1));
    return true;
}

// ---- device 3: disk file ----------------------------------------------------------

bool DiskInitInput(Machine& M, std::uint8_t& c)
{
    // Starting input again clears the end-of-file state, so DiskIn gives a fresh Ctrl-Z at the
    // next end before reporting failure.
    c = 0;
    Lib(M).DiskChar = 0;
    Lib(M).EOFFlag = false;
    return FileRewind(M.INHAND);
}

bool DiskInitOutput(Machine& M, std::uint8_t& c)
{
    c = 0;
    return FileRewind(M.OTHAND);
}

bool DiskIn(Machine& M, std::uint8_t& c)
{
    // Without a file set by FSET for input, every read fails and becomes an I/O error.
    if (M.INHAND < 0) {
        c = 0;
        return false;
    }
    std::uint8_t b = 0;
    ssize_t n;
    // The read is retried when a signal interrupts it, so EINTR is never taken for end of file.
    do
        n = ::read(M.INHAND, &b, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1) {
        c = b;
        Lib(M).DiskChar = b;
        return true;
    }
    // End of file or a read error returns Ctrl-Z once as a successful byte. A second read past the
    // end returns false, which KHAND reports as an I/O error.
    c = CtrlZ;
    if (Lib(M).EOFFlag)
        return false;
    Lib(M).EOFFlag = true;
    return true;
}

bool DiskOut(Machine& M, std::uint8_t& c)
{
    // Writes one byte at a time, retrying on EINTR; a short or failed write reports failure.
    if (M.OTHAND < 0)
        return false;
    ssize_t n;
    do
        n = ::write(M.OTHAND, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

bool DiskCloseOutput(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).DiskChar = 0;
    return true;
}

// ---- devices 2 and 5: printers ---------------------------------------------------

bool SpoolerAvailable()
{
    const std::string& cmd = libraryHostHooks().printSpooler;
    if (cmd.empty())
        return false;
    // A name that contains a slash is checked as a path on its own, with no PATH search.
    if (cmd.find('/') != std::string::npos)
        return ::access(cmd.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // With PATH unset, the search falls back to /usr/bin then /bin.
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH entry, as in "/bin::/usr/bin", stands for the current directory.
        if (dir.empty())
            dir = ".";
        const std::string full = dir + "/" + cmd;
        struct stat st;
        // The candidate must be a regular executable file, so a directory of the same name does
        // not count.
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// Runs the spooler with `raw` options and feeds it `data`; true when it
// started and ended with status 0.
bool SpoolJob(Machine& M, const std::string& data, bool raw)
{
    std::vector<std::string> args{libraryHostHooks().printSpooler};
    if (raw) {
        args.push_back("-o");
        args.push_back("raw");
        args.push_back("-t");
        args.push_back("My Document");
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // The pipe is created close-on-exec. The dup2 below gives the spooler its own copy on standard
    // input, which dup2 creates without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    FlushRedirection(M);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The spooler reads the job from its standard input.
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
        const ssize_t n = ::write(fds[1], data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write or an error, including EPIPE once the spooler has gone, stops the feed
        // and marks the job as failed.
        if (n <= 0) {
            written = false;
            break;
        }
        off += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    int status = 0;
    // Waits for the spooler to exit, retrying when interrupted, so its exit status can be checked.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The job counts as done only if every byte was written and the spooler exited normally with
    // status 0.
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- device 4: the serial port ------------------------------------------------------

// The settings dialog; Cancel keeps the settings and is no error.
bool SerialSetup(Machine& M, std::uint8_t& c)
{
    c = 0;
    if (const auto& setup = libraryHostHooks().serialSetup)
        setup(Lib(M).ComPort);
    return true;
}

bool SerialOpen(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).ComPort.SetPortStatus(true);
    return true;
}

bool SerialIn(Machine& M, std::uint8_t& c)
{
    // Each wait step inside the port pumps events, and a stop request ends the read through
    // SerialWaitStep.
    c = Lib(M).ComPort.ReadChar([&M] { SerialWaitStep(M); });
    return true;
}

bool SerialOut(Machine& M, std::uint8_t& c)
{
    Lib(M).ComPort.WriteChar(c, [&M] { SerialWaitStep(M); });
    return true;
}

bool SerialClose(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).ComPort.SetPortStatus(false);
    return true;
}

bool PrinterSetup(Machine&, std::uint8_t& c)
{
    c = 0;
    const auto& setup = libraryHostHooks().printerSetup;
    // Without a host setup hook the call succeeds; with one, the hook's result decides whether an
    // I/O error follows.
    return setup ? setup() : true;
}

bool PrintInitOutput(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).PrintStr.clear();
    // Opening fails, and so raises an I/O error, when no spooler command is found; the bytes
    // collected until close are kept in PrintStr.
    Lib(M).PrintOpen = SpoolerAvailable();
    return Lib(M).PrintOpen;
}

bool PrintCollect(Machine& M, std::uint8_t& c)
{
    Lib(M).PrintStr += static_cast<char>(c);
    return true;
}

bool PrintClose(Machine& M, std::uint8_t& c)
{
    c = 0;
    // Closing works when the output was opened or a spooler is found now. The collected text is
    // sent as one job and emptied whatever the outcome.
    if (!Lib(M).PrintOpen && !SpoolerAvailable())
        return false;
    Lib(M).PrintOpen = false;
    const bool ok = SpoolJob(M, Lib(M).PrintStr, false);
    Lib(M).PrintStr.clear();
    return ok;
}

bool RawInitOutput(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).RawPrintStr.clear();
    Lib(M).RawPrintOpen = SpoolerAvailable();
    return Lib(M).RawPrintOpen;
}

bool RawCollect(Machine& M, std::uint8_t& c)
{
    Lib(M).RawPrintStr += static_cast<char>(c);
    return true;
}

bool RawClose(Machine& M, std::uint8_t& c)
{
    c = 0;
    // Unlike PrintClose, a spooler failure here still returns true, so the raw device reports an
    // error only when no spooler exists.
    if (!Lib(M).RawPrintOpen && !SpoolerAvailable())
        return false;
    Lib(M).RawPrintOpen = false;
    SpoolJob(M, Lib(M).RawPrintStr, true); // a failed raw job is not reported
    Lib(M).RawPrintStr.clear();
    return true;
}

// ---- device 8: pseudo buffer ------------------------------------------------------

bool PseudoRewind(Machine& M, std::uint8_t& c)
{
    c = 0;
    // PseudoInx is 1-based: 1 points at the first character of PseudoBuffer.
    Lib(M).PseudoInx = 1;
    return true;
}

bool PseudoClear(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).PseudoBuffer.clear();
    Lib(M).PseudoInx = 1;
    return true;
}

bool PseudoIn(Machine& M, std::uint8_t& c)
{
    LibraryState& L = Lib(M);
    // Reads past the end, or with the index at 0, return Ctrl-Z and leave the index unchanged, so
    // every later read also gives Ctrl-Z until a rewind.
    if (L.PseudoInx >= 1 && L.PseudoInx <= L.PseudoBuffer.size()) {
        c = static_cast<std::uint8_t>(L.PseudoBuffer[L.PseudoInx - 1]);
        ++L.PseudoInx;
    } else {
        c = CtrlZ;
    }
    return true;
}

bool PseudoOut(Machine& M, std::uint8_t& c)
{
    Lib(M).PseudoBuffer += static_cast<char>(c);
    return true;
}

// ---- device 10: debug window ------------------------------------------------------

bool DebugClearKeys(Machine& M, std::uint8_t& c)
{
    c = 0;
    Lib(M).DebugKeyBuffer.clear();
    return true;
}

bool DebugClearWindow(Machine& M, std::uint8_t& c)
{
    c = 0;
    if (const auto& clear = libraryHostHooks().debugWindow.clear)
        clear();
    else
        Lib(M).DebugText.clear();
    return true;
}

bool DebugIn(Machine& M, std::uint8_t& c)
{
    EventPump& pump = currentPump();
    // Events are pumped and the thread sleeps for 1 ms on every read, so a program polling this
    // device lets the host deliver keys into DebugKeyBuffer.
    pump.processEvents();
    pump.sleepMs(1);
    if (Lib(M).DebugKeyBuffer.empty()) {
        c = CtrlZ;
    } else {
        c = static_cast<std::uint8_t>(Lib(M).DebugKeyBuffer.front());
        // Keys come out first in, first out.
        Lib(M).DebugKeyBuffer.erase(0, 1);
    }
    return true;
}

bool DebugOut(Machine& M, std::uint8_t& c)
{
    if (const auto& append = libraryHostHooks().debugWindow.append)
        append(c);
    else
        Lib(M).DebugText += static_cast<char>(c);
    return true;
}

} // namespace

// Indexed [device][function] with the function codes 0 to 5. Codes 6 and 7 (Open Input and Open
// Output) fall outside the table's 6 columns, so KHAND reports them as I/O errors.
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

void PrintPage(Machine& M, const PixelBuffer& Page)
{
    if (!SpoolerAvailable())
        throw ConsoleError("Printer not available");
    // 300 dots per inch expressed per metre is 300 / 0.0254, which is about 11811.02; lround gives
    // 11811.
    const std::vector<unsigned char> png = EncodePngRGBA(Page, static_cast<int>(std::lround(300 / 0.0254)));
    if (!SpoolJob(M, std::string(png.begin(), png.end()), false))
        throw ConsoleError("Printing failed");
}

std::string GetIOFunctionStr(int Fn)
{
    static const char* const names[] = {"Init Input", "Init Output", "Byte In", "Byte Out",
                                        "Close Output", "Close Input", "Open Input", "Open Output"};
    // Codes outside 0 to 7 give an empty name, so the error message ends with "Func: ".
    return Fn >= 0 && Fn < 8 ? names[Fn] : "";
}

void RaiseIOError(Machine& M, int Dev, int Fn)
{
    // For example, device 3 with function 2 gives "I/O Error. Dev: 3 Func: Byte In", raised as
    // error 3.
    M.RunError("I/O Error. Dev: " + std::to_string(Dev) + " Func: " + GetIOFunctionStr(Fn), 3);
}

std::uint8_t KHAND(Machine& M, std::uint8_t C)
{
    LibraryState& L = Lib(M);
    const int dev = L.NOWDEV, fn = L.NOWFUN;
    // OutputFlag is set before the range check, so even a rejected Byte Out counts as output for
    // CallIntrinsic's event pumping.
    if (fn == OUTFUN)
        L.OutputFlag = true;
    if (dev < 0 || dev >= DeviceCount || fn < 0 || fn >= DeviceFunctionCount) {
        RaiseIOError(M, dev, fn);
        // An invalid device or function returns 0 for a read and the unchanged byte otherwise.
        return fn == INPFUN ? 0 : C;
    }
    // The routine may overwrite C (a read puts its byte there), and that value is what KHAND
    // returns.
    if (!DeviceChannels[static_cast<std::size_t>(dev)][static_cast<std::size_t>(fn)](M, C))
        RaiseIOError(M, dev, fn);
    return C;
}

// KHandString on a device other than a redirection stream.
static void DeviceString(Machine& M, std::string_view S)
{
    // Device 0 handles bell (7) and form feed (12) as in CONOUT, writing the text between them in
    // whole runs. For example, "ab\x07cd" gives StringOut("ab"), a beep, then StringOut("cd").
    switch (Lib(M).NOWDEV) {
    case 0: {
        LeaveWindowMode(M);
        if (RedirectString(M, S) && !Lib(M).MirrorRedirectedOutput)
            return;
        TVGAWindow& s = screen(M);
        s.ExpandTabs = true;
        s.UseAttribute = true;
        std::size_t start = 0;
        for (std::size_t i = 0; i < S.size(); ++i) {
            const char ch = S[i];
            if (ch != 7 && ch != 12)
                continue;
            if (i > start)
                s.StringOut(S.substr(start, i - start));
            if (ch == 7) {
                if (const auto& beep = libraryHostHooks().beep)
                    beep();
            } else {
                const bool use = s.UseAttribute;
                s.UseAttribute = false;
                s.Clear();
                s.UseAttribute = use;
            }
            // The flags are set again after each control byte before the next run of text is
            // written.
            s.ExpandTabs = true;
            s.UseAttribute = true;
            start = i + 1;
        }
        if (start < S.size())
            s.StringOut(S.substr(start));
        return;
    }
    case 1: {
        LeaveWindowMode(M);
        if (RedirectString(M, S) && !Lib(M).MirrorRedirectedOutput)
            return;
        TVGAWindow& s = screen(M);
        s.ExpandTabs = false;
        s.StringOut(S);
        return;
    }
    case 6:
        WindowWrite(M, S);
        return;
    default:
        break;
    }
    // Any other device gets one KHAND Byte Out per byte. NOWFUN and OutputFlag are saved and
    // restored around the loop, so the caller sees its own function code and the string write does
    // not count as byte output.
    LibraryState& L = Lib(M);
    const int saved = L.NOWFUN;
    L.NOWFUN = OUTFUN;
    const bool flag = L.OutputFlag;
    for (char ch : S)
        KHAND(M, static_cast<std::uint8_t>(ch));
    L.OutputFlag = flag;
    L.NOWFUN = saved;
}

void KHandString(Machine& M, std::string_view S)
{
    const LibraryState& L = Lib(M);
    if ((L.NOWDEV == 0 || L.NOWDEV == 1) && !L.MirrorRedirectedOutput) {
        LeaveWindowMode(M);
        if (RedirectString(M, S))
            return;
    }
    // The screen and the other devices may let events through (a bell, a
    // wait for the serial port): they write a copy of text that may stand in
    // the image.
    DeviceString(M, std::string(S));
}

void KHandString(Machine& M, std::string_view Head, char Tail)
{
    const LibraryState& L = Lib(M);
    if ((L.NOWDEV == 0 || L.NOWDEV == 1) && !L.MirrorRedirectedOutput) {
        LeaveWindowMode(M);
        if (RedirectString(M, Head, Tail))
            return;
    }
    // Head and Tail are joined into one owned string before being passed on, as in the other
    // overload.
    std::string s;
    s.reserve(Head.size() + 1);
    s.append(Head);
    s += Tail;
    DeviceString(M, s);
}

void KHandBytes(Machine& M, int Dev, std::string_view S)
{
    if (S.empty())
        return;
    // Devices 0 and 1 leave the window mode and, redirected, only append to
    // the stream: for the whole text at once the same as byte by byte.
    LibraryState& L = Lib(M);
    if ((Dev == 0 || Dev == 1) && !L.MirrorRedirectedOutput) {
        L.NOWDEV = Dev;
        L.NOWFUN = OUTFUN;
        L.OutputFlag = true;
        LeaveWindowMode(M);
        if (RedirectString(M, S))
            return;
    }
    // NOWDEV and NOWFUN are set again before every byte, as the single-byte path does, so each
    // KHAND call dispatches Byte Out on Dev.
    for (char ch : S) {
        L.NOWDEV = Dev;
        L.NOWFUN = OUTFUN;
        KHAND(M, static_cast<std::uint8_t>(ch));
    }
}

bool RedirectionTakes(Machine& M, int Dev, std::size_t n)
{
    return (Dev == 0 || Dev == 1) && !Lib(M).MirrorRedirectedOutput && RedirectFits(M, n);
}

void KHandRedirected(Machine& M, int Dev, std::string_view S, bool MSBTail, bool Bytes)
{
    LibraryState& L = Lib(M);
    L.NOWDEV = Dev;
    L.NOWFUN = OUTFUN;
    if (Bytes)
        L.OutputFlag = true;
    LeaveWindowMode(M);
    // MSBTail clears bit 7 of the last byte on the way. For example, a final 0xC3 is written as
    // 0x43.
    if (MSBTail && !S.empty())
        RedirectString(M, S.substr(0, S.size() - 1), static_cast<char>(S.back() & 0x7F));
    else
        RedirectString(M, S);
}

void InitializeConsole(Machine& M)
{
    ResetWindow(M);
    if (TConsoleWindow* c = DeviceConsole(M))
        c->ResetKeyInBuffer();
    LibraryState& L = Lib(M);
    L.PseudoBuffer.clear();
    // ComArgs[0] is skipped, so the arguments {"prog", "a", "b"} give "a b\r\n", which device 8
    // reads from index 1.
    for (std::size_t i = 1; i < M.ComArgs.size(); ++i) {
        if (i > 1)
            L.PseudoBuffer += ' ';
        L.PseudoBuffer += M.ComArgs[i];
    }
    L.PseudoBuffer += "\r\n";
    L.PseudoInx = 1;
    L.EOFFlag = false;
    L.DiskChar = 0;
    L.WaitsAborted = false;
    L.ComPort.AbortWait = false;
}

void ResetDeviceWindow(Machine& M) { ResetWindow(M); }

void AbortConsoleFunctions(Machine& M)
{
    // WaitsAborted makes Intrinsics.cpp's PumpOnce and TimeSlice throw StopRequest. AbortWait and
    // closing the port release serial waits, and AbortInput is set on the console when there is
    // one.
    Lib(M).WaitsAborted = true;
    Lib(M).ComPort.AbortWait = true;
    Lib(M).ComPort.SetPortStatus(false);
    if (TConsoleWindow* c = DeviceConsole(M))
        c->AbortInput = true;
}

std::uint8_t ConsoleKeyIn(Machine& M)
{
    TConsoleWindow& con = console(M);
    // A headless console blocks only if a key is already pressed; otherwise it takes the next
    // redirected byte, or Ctrl-Z when there is none.
    if (Lib(M).HeadlessConsole && !con.KeyPressed()) {
        std::uint8_t b;
        if (!GetRedirectInput(M, b))
            b = CtrlZ;
        return b;
    }
    return con.KeyBoardIn();
}

} // namespace atov
