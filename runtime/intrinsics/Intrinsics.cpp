/*
 * Implements the numbered intrinsics of the run-time: each routine pops its arguments with
 * PopStack (last pushed first) and pushes any result back. Character, number and text intrinsics
 * reach the devices by setting NOWDEV and NOWFUN and calling KHAND, KHandString or KHandBytes. A
 * table of routines, built once on first use, maps intrinsic numbers to routines; CallIntrinsic
 * clears OutputFlag, runs the entry, turns a ConsoleError into a FatalRunError and pumps events at
 * a limited rate after output. Waiting intrinsics poll the event pump and end with StopRequest on
 * a stop. InitializeIntrinsics runs at run start, FinalizeIntrinsics at the end, and
 * InstallIntrinsicHooks hands both and the dispatcher to the run-time.
 */
#include "runtime/intrinsics/Intrinsics.h"

#include "console/ConsoleWindow.h"
#include "platform/Clock.h"
#include "platform/DosPath.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/intrinsics/ConsoleIntrinsics.h"
#include "runtime/intrinsics/Devices.h"
#include "runtime/intrinsics/IntrinsicMath.h"
#include "runtime/intrinsics/IntrinsicTable.h"
#include "runtime/intrinsics/NumberIO.h"
#include "runtime/serial/CommPort.h"
#include "runtime/sound/WaveOut.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <new>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The environment handed unchanged to programs started by CHAIN.
extern char** environ;

namespace atov {

// The number of the intrinsic being run, set by the dispatcher before the routine runs;
// UnusedIntrinsic and NotAvailable put it in their messages.
int LastIntrinsic = 0;
// Digits written by HEXO; SetHexDigits changes it and every run start resets it to 8.
std::int32_t HexDigits = 8;
// Field widths for FLOUT before and after the point, set by FMTFUN.
std::int32_t FLeft = 5, FRight = 5;
// LastChar is the byte CHIN returned last; BackupFlag makes the next CHIN return it again without
// reading the device.
std::uint8_t LastChar = 0;
bool BackupFlag = false;
std::uint32_t RandSeed = 0;
// Files opened by FOPEN; the handle each stores is the host file descriptor.
std::vector<TFileInfo> FileArray;
// Offsets in local storage filled in by FillLocalStorage.
std::int32_t EquipAddress = 0, FontInfo = 0, CursorInfo = 0;

namespace {

// The console's key repeat at the start of the run, restored at its end.
int SavedKeyboardDelay = 1, SavedKeyboardSpeed = 31;

// Pumping after output is rate-limited to once per this many microseconds.
constexpr std::int64_t OutputPumpIntervalUs = 15000;
// Starts far in the past so the first check pumps, and half of the minimum so that now minus it
// cannot overflow.
std::int64_t LastOutputPump = std::numeric_limits<std::int64_t>::min() / 2;
// Reading the clock costs more than a short write: it is read on every
// this many output calls only (the time slice pumps in between anyway).
constexpr std::uint32_t OutputClockEvery = 64;
// Counts output calls; only every OutputClockEvery-th call reads the clock.
std::uint32_t OutputCalls = 0;

// ---- helpers -----------------------------------------------------------------

TI2LDataBlock& Img()
{
    // Every image access goes through here, so any intrinsic that touches memory without a loaded
    // program ends the run.
    if (!I2LProgram)
        throw FatalRunError("No Program Loaded");
    return *I2LProgram;
}

// Reads a string at addr, with MSB termination when UseMSBStrings is set.
std::string ReadString(std::int32_t addr) { return Img().GetDataString(addr, UseMSBStrings); }

// Writes S (cut to MaxLen characters) MSB-terminated at addr; nothing when
// MaxLen <= 0.
void WriteString(std::int32_t addr, const std::string& s, std::int32_t maxLen)
{
    // maxLen of zero or below writes nothing and checks no range.
    if (maxLen <= 0)
        return;
    const std::string cut = s.substr(0, static_cast<std::size_t>(maxLen));
    // An empty cut still has one byte checked, so even an empty string needs a valid address.
    Img().CheckRange(addr, cut.empty() ? 1 : static_cast<std::int64_t>(cut.size()));
    Img().SetDataString(cut, addr);
}

// Byte In on device dev.
std::uint8_t DeviceIn(std::int32_t dev)
{
    // Byte In sets the same request state a text read would, then takes the byte KHAND returns.
    NOWDEV = dev;
    NOWFUN = INPFUN;
    return KHAND(0);
}

void DeviceOut(std::int32_t dev, std::uint8_t c)
{
    // Going through KHandBytes leaves NOWDEV, NOWFUN and OutputFlag exactly as one KHAND Byte Out
    // would.
    const char ch = static_cast<char>(c);
    KHandBytes(dev, std::string_view(&ch, 1));
}

// Number text goes out byte by byte, as a character would.
void DeviceOutText(std::int32_t dev, std::string_view s) { KHandBytes(dev, s); }

NextByteFn DeviceReader(std::int32_t dev)
{
    // Each call of the reader is one Byte In on dev; the number readers pull bytes through it
    // until their number ends.
    return [dev]() { return DeviceIn(dev); };
}

// Pushes a real result and then raises `num` with `text` when `bad`.
void PushRealChecked(double r, bool bad, const char* text, int num)
{
    // The result is pushed first, so the stack stays balanced when the error is trapped and the
    // program goes on.
    PushDouble(r);
    if (bad)
        HandleI2LError(text, num);
}

// Pumps events and ends the wait with a silent stop on a stop request.
void PumpOnce(EventPump& pump)
{
    pump.processEvents();
    // A stop shows up here as StopRequest, so callers need not test for it themselves.
    if (WaitsAborted || pump.stopRequested() || pump.applicationClosing())
        throw StopRequest();
}

std::string Thousands(std::uint32_t v)
{
    std::string digits = std::to_string(v);
    std::string out;
    const int n = static_cast<int>(digits.size());
    // A comma goes before each digit that starts a group of three counted from the right: 1234567
    // gives 1,234,567.
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[static_cast<std::size_t>(i)];
    }
    return out;
}

// paragraphs * 16 as the 32-bit size; a negative size ends the run.
std::int64_t SegmentBytes(std::int32_t paragraphs)
{
    // The product wraps in 32 bits; any size with the top bit set, such as 0x08000000 paragraphs
    // (0x80000000) or -1 paragraph (0xFFFFFFF0), counts as negative.
    const std::uint32_t size = static_cast<std::uint32_t>(paragraphs) * 16u;
    if (static_cast<std::int32_t>(size) < 0)
        throw FatalRunError("Malloc Exceeds Addressable Space: " + Thousands(size));
    return static_cast<std::int64_t>(size);
}

TFileInfo* FindFile(std::int32_t handle)
{
    for (TFileInfo& f : FileArray)
        if (f.Handle == handle)
            return &f;
    return nullptr;
}

// Starts the local area at offset 0 and adds its values in a fixed order; EquipAddress, FontInfo
// and CursorInfo keep the offsets of three of them.
void FillLocalStorage()
{
    TI2LDataBlock& p = Img();
    p.LocalPtr = 0;
    EquipAddress = p.AddLocal(586);
    p.AddLocal(387);
    p.AddLocal(6168);
    // The steady clock counts nanoseconds: 1000 MHz.
    p.AddLocal(1000);
    p.AddLocal(30);
    p.AddLocal(73);
    FontInfo = p.AddLocal(12);
    p.AddLocal(34);
    CursorInfo = p.AddLocal(-1);
    p.AddLocal(3342);
}

// ---- characters, numbers and text on devices --------------------------------------

void ABSFUN()
{
    const std::int32_t v = PopStack();
    // INT32_MIN is left as it is because negating it would overflow.
    PushStack(v < 0 && v != INT32_MIN ? -v : v);
}

void RANFUN()
{
    const std::int32_t v = PopStack();
    // A negative argument passes a seed taken from the clock; any other passes 0.
    PushStack(RanNext(RandSeed, v, v < 0 ? RanClockSeed() : 0));
}

void REMFUN()
{
    // The argument is discarded; the result is Remainder.
    PopStack();
    PushStack(Remainder);
}

void RESERV()
{
    const std::int32_t size = PopStack();
    // The result is the heap pointer from before the reservation.
    PushStack(Img().HeapPtr);
    ReserveMemory(size);
}

void SWAPFUN()
{
    const std::uint32_t v = static_cast<std::uint32_t>(PopStack());
    // Swaps the two bytes of each 16-bit half: 0x11223344 becomes 0x22114433.
    PushStack(static_cast<std::int32_t>(((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu)));
}

// Sign-extends the low byte: 0x80 gives -128, 0x7F gives 127.
void EXTEN() { PushStack(static_cast<std::int8_t>(PopStack() & 0xFF)); }

void RESTRT()
{
    // A fresh run state on the same image, keeping the open redirection
    // streams (redirected input is only rewound).
    RestartInterpreter(GlobalConsole);
    // Set after the restart so the new run sees itself as a rerun.
    ReRunFlag = true;
}

void CHIN()
{
    const std::int32_t dev = PopStack();
    std::uint8_t c;
    // A backed-up byte is handed out once without reading the device; the flag is cleared whatever
    // path is taken.
    if (BackupFlag)
        c = LastChar;
    else
        c = DeviceIn(dev);
    LastChar = c;
    BackupFlag = false;
    PushStack(c);
}

void CHOUT()
{
    // The byte is pushed last, so it is popped before the device; only its low 8 bits are written.
    const std::int32_t c = PopStack();
    DeviceOut(PopStack(), static_cast<std::uint8_t>(c & 0xFF));
}

// A new line is CR then LF, sent byte by byte like any text.
void SKIP() { DeviceOutText(PopStack(), "\r\n"); }

void INTIN() { PushStack(ReadInteger(DeviceReader(PopStack()))); }

void INTOUT()
{
    const std::int32_t v = PopStack();
    // Room for the 11 characters of the longest value, -2147483648.
    char buf[12];
    DeviceOutText(PopStack(), FormatInteger(v, buf));
}

void TEXT()
{
    const std::int32_t addr = PopStack();
    // NOWDEV and NOWFUN are set here because KHandString writes on the current device.
    NOWDEV = PopStack();
    NOWFUN = OUTFUN;
    // The text is written from where it stands in the image.
    const std::string_view text = Img().DataStringBytes(addr, UseMSBStrings);
    // An MSB-terminated string has the high bit set on its last byte; that byte goes out with the
    // bit cleared.
    if (UseMSBStrings && !text.empty())
        KHandString(text.substr(0, text.size() - 1), static_cast<char>(text.back() & 0x7F));
    else
        KHandString(text);
}

void DeviceFunction(int fn)
{
    // Init Input, Init Output and Close Output take only a device; the byte passed and the byte
    // returned are not used.
    NOWDEV = PopStack();
    NOWFUN = fn;
    KHAND(0);
}

void IDEVIN() { DeviceFunction(INIFUN); }
void ODEVIN() { DeviceFunction(INOFUN); }
void ODEVCL() { DeviceFunction(CLOFUN); }

void AbortProg() { throw FatalRunError("Operation aborted"); }

void TRAP() { Traps = PopStack(); }

void SPACE()
{
    TI2LDataBlock& p = Img();
    // Free space is the distance from the heap pointer to the end of the code size.
    PushStack(p.GetCodeSize() - p.HeapPtr);
}

void RERUN() { PushTOVBoolean(ReRunFlag); }

void TSTHP() { PushStack(Img().HeapPtr); }

void SETHP() { Img().HeapPtr = PopStack(); }

void GETERR()
{
    // Reading the error number clears it.
    PushStack(ErrorNum);
    ErrorNum = 0;
}

void FSET()
{
    const std::int32_t mode = PopStack();
    const std::int32_t handle = PopStack();
    // Only the low byte decides: 'O' or 'o' selects the output handle, any other value the input
    // handle.
    const bool output = (mode & 0xFF) == 'O' || (mode & 0xFF) == 'o';
    if (!FindFile(handle)) {
        // An unknown handle reports Open Output or Open Input, after the mode, and changes neither
        // handle.
        RaiseIOError(3, output ? OOFFUN : OIFFUN);
        return;
    }
    if (output)
        OTHAND = handle;
    else
        INHAND = handle;
    // A new input or output file clears the end-of-file report on device 3.
    EOFFlag = false;
}

void SETRUN() { ReRunFlag = PopStack() != 0; }

void HEXI() { PushStack(ReadHex(DeviceReader(PopStack()))); }

void HEXO()
{
    const std::int32_t v = PopStack();
    DeviceOutText(PopStack(), FormatHex(v, HexDigits));
}

// Splits a command line at blanks; double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    // Quotes toggle grouping and are dropped; any marks that a quoted empty pair still makes an
    // argument, so prog "" x gives three arguments.
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any)
        args.push_back(cur);
    return args;
}

void CHAIN()
{
    // The first word is the program to start and the rest are its arguments.
    std::vector<std::string> args = SplitCommandLine(ReadString(PopStack()));
    if (args.empty())
        throw FatalRunError(std::strerror(ENOENT));
    // Only the program name is turned into a host path; the arguments go unchanged.
    args[0] = hostFileName(args[0]);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive until posix_spawnp returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Buffered redirected output is written before the started program can write its own.
    FlushRedirection();
    // The started program gets the default SIGPIPE action even when ours is
    // ignored (the command-line tool ignores it).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and reports failure in its return value, not in
    // errno.
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw FatalRunError(std::strerror(rc));
    EventPump& pump = currentPump();
    // Polls the child every 100 ms without blocking, pumping events in between; a stop ends the
    // wait with StopRequest.
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // The wait also ends on a waitpid error other than an interrupted call.
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        PumpOnce(pump);
        pump.sleepMs(100);
    }
}

void FOPEN()
{
    const std::int32_t mode = PopStack();
    const std::string name = ReadString(PopStack());
    // Only modes 0 (read) and 1 (write) are accepted; any other pushes 0 and raises error 3.
    if (mode != 0 && mode != 1) {
        PushStack(0);
        HandleI2LError("Illegal File Attribute", 3);
        return;
    }
    const std::string path = hostFileName(name);
    // Mode 1 creates the file or empties an existing one.
    const int fd = mode == 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                             : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        // An open failure pushes -1 and names only the base name of the file in the message.
        PushStack(-1);
        HandleI2LError("Unable To Open File: " + std::string(baseName(name)), 3);
        return;
    }
    // The descriptor itself is the handle the program gets and later passes to FSET, FCLOSE and
    // GetFileInfo.
    FileArray.push_back(TFileInfo{name, fd, mode});
    PushStack(fd);
}

void FWRITE()
{
    for (int i = 0; i < 4; ++i)
        PopStack();
}

void FREAD()
{
    PopStack(); // size
    PopStack(); // buffer
    PopStack(); // sector
    const std::int32_t drive = PopStack();
    // Raw disk sectors are not reachable on this platform.
    const char letter = drive >= 0 && drive < 26 ? static_cast<char>('A' + drive) : '?';
    HandleI2LError(std::string("Unable to access Drive: ") + letter, 3);
}

void FCLOSE()
{
    const std::int32_t handle = PopStack();
    for (auto it = FileArray.begin(); it != FileArray.end(); ++it) {
        // The first entry with the handle is closed and removed; an input or output handle naming
        // it is reset to -1.
        if (it->Handle == handle) {
            ::close(handle);
            FileArray.erase(it);
            if (INHAND == handle)
                INHAND = -1;
            if (OTHAND == handle)
                OTHAND = -1;
            return;
        }
    }
    // An unknown handle reports Close Output on device 3.
    RaiseIOError(3, CLOFUN);
}

void NoEffect1() { PopStack(); }
void NoEffect2() { PopStack(), PopStack(); }
void NoEffect5()
{
    for (int i = 0; i < 5; ++i)
        PopStack();
}
void NoEffect3()
{
    for (int i = 0; i < 3; ++i)
        PopStack();
}

void GETREG() { PushStack(0); }

// Pops two arguments and always gives 0.
void PEEK()
{
    PopStack();
    PopStack();
    PushStack(0);
}

// ---- reals ----------------------------------------------------------------------

void FLRES()
{
    const std::int32_t size = PopStack();
    // Pushes two words: the heap pointer from before the reservation, then 0.
    PushStack(Img().HeapPtr);
    PushStack(0);
    // Eight bytes per real, in 64 bits so a large count cannot overflow before ReserveMemory sees
    // it.
    ReserveMemory(static_cast<std::int64_t>(size) * 8);
}

void FLIN() { PushDouble(ReadReal(DeviceReader(PopStack()))); }

void FLOUT()
{
    const double v = PopDouble();
    DeviceOutText(PopStack(), FormatReal(v, FLeft, FRight));
}

void FLTFUN() { PushDouble(static_cast<double>(PopStack())); }

void FIXFUN()
{
    bool overflow = false;
    // The fixed value is pushed even on overflow, keeping the stack balanced if error 9 is
    // trapped.
    PushStack(FixReal(PopDouble(), overflow));
    if (overflow)
        HandleI2LError("Fix Overflow", 9);
}

void FLABS() { PushDouble(std::fabs(PopDouble())); }

void FMTFUN()
{
    // The right width is pushed last, so it is popped first.
    FRight = PopStack();
    FLeft = PopStack();
}

void FLSQRT()
{
    const double x = PopDouble();
    // Written as !(x >= 0) so NaN is an error too, not only negative values.
    PushRealChecked(std::sqrt(x), !(x >= 0.0), "Sqrt < 0", 10);
}

void FLLN()
{
    const double x = PopDouble();
    // Zero, negative values and NaN all raise error 11.
    PushRealChecked(std::log(x), !(x > 0.0), "LOG <= 0", 11);
}

void FLLOG()
{
    const double x = PopDouble();
    PushRealChecked(std::log10(x), !(x > 0.0), " LOG <= 0", 11);
}

void FLEXP()
{
    const double x = PopDouble();
    // Flags left over from earlier work are cleared first, so only this exp call is tested.
    std::feclearexcept(FE_ALL_EXCEPT);
    const double r = std::exp(x);
    const bool bad = std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0;
    CaptureFloatStatus();
    // Cleared again after the status is captured, so later tests do not see these flags.
    std::feclearexcept(FE_ALL_EXCEPT);
    PushRealChecked(r, bad, "EXP Overflow", 12);
}

void FLSIN() { PushDouble(std::sin(PopDouble())); }
void FLCOS() { PushDouble(std::cos(PopDouble())); }
void FLTAN() { PushDouble(std::tan(PopDouble())); }
void FLASIN() { PushDouble(std::asin(PopDouble())); }
void FLACOS() { PushDouble(std::acos(PopDouble())); }

void FLAT2()
{
    // x is pushed last, so it is popped first; the result is atan2(y, x).
    const double x = PopDouble();
    const double y = PopDouble();
    // Only both arguments zero is an error; x = 0 with y non-zero gives plus or minus pi/2.
    PushRealChecked(std::atan2(y, x), x == 0.0 && y == 0.0, "ATAN2(0,0)", 14);
}

void FLMOD()
{
    // The divisor is pushed last: a then b gives fmod(a, b).
    const double b = PopDouble();
    const double a = PopDouble();
    PushDouble(std::fmod(a, b));
}

void FloorFunction() { PushDouble(FloorWrapped(PopDouble())); }
void CeilFunction() { PushDouble(CeilWrapped(PopDouble())); }

void PowerFunction()
{
    const double e = PopDouble();
    const double b = PopDouble();
    PushDouble(PowReal(b, e));
}

// ---- memory ---------------------------------------------------------------------

void RAWTXT()
{
    const std::int32_t addr = PopStack();
    NOWDEV = PopStack();
    NOWFUN = OUTFUN;
    TI2LDataBlock& p = Img();
    std::string s;
    for (std::int64_t i = addr;; ++i) {
        const std::uint8_t b = p.GetDataByte(i);
        // Text ends at a zero byte or at 0xA0, and the ending byte is not written.
        if (b == 0xA0 || b == 0)
            break;
        s += static_cast<char>(b);
    }
    KHandString(s);
}

void MALLOC()
{
    const std::int64_t size = SegmentBytes(PopStack());
    try {
        PushStack(MemManager.Allocate(size));
    } catch (const std::bad_alloc&) {
        // An allocation failure ends the run with the size in the same message SegmentBytes uses.
        throw FatalRunError("Malloc Exceeds Addressable Space: " + Thousands(static_cast<std::uint32_t>(size)));
    }
}

void ReallocMem()
{
    const std::int64_t size = SegmentBytes(PopStack());
    // The new size in paragraphs is on top; the segment to resize is below it.
    const std::int32_t seg = PopStack();
    try {
        PushStack(MemManager.Reallocate(seg, size));
    } catch (const std::bad_alloc&) {
        throw FatalRunError("Malloc Exceeds Addressable Space: " + Thousands(static_cast<std::uint32_t>(size)));
    }
}

void RELEAS() { MemManager.Deallocate(PopStack()); }

void TRAPC()
{
    TrapControlC = PopStack() != 0;
    // The console keeps its own copy of the flag, so both are set.
    if (TConsoleWindow* c = GlobalConsole)
        c->TrapControlC = TrapControlC;
}

void TESTC()
{
    // A Ctrl-C seen by either the run-time or the console counts, and reading clears both.
    bool hit = ControlCHit;
    if (TConsoleWindow* c = GlobalConsole) {
        hit = hit || c->ControlCHit;
        c->ControlCHit = false;
    }
    ControlCHit = false;
    PushTOVBoolean(hit);
}

// Equipment data lives in local storage; its address is the local base plus the offset
// FillLocalStorage saved.
void GETEQP() { PushStack(Img().LocalLow + EquipAddress); }

void RANSEED() { RandSeed = static_cast<std::uint32_t>(PopStack()); }

void SetCloseOnTerminate() { CloseOnTerminate = PopStack() != 0; }

void GetTime() { PushStack(static_cast<std::int32_t>(currentClock().micros() & 0x7FFFFFFF)); }

void Backup() { BackupFlag = true; }

void SetHexDigits() { HexDigits = PopStack(); }

void GetCommandLine()
{
    const std::int32_t maxLen = PopStack();
    const std::int32_t addr = PopStack();
    // Arguments come off in reverse: the index was pushed first, then the address, then the
    // maximum length.
    const std::int32_t inx = PopStack();
    // An index outside the argument list gives false and writes nothing.
    if (inx < 0 || static_cast<std::size_t>(inx) >= ComArgs.size()) {
        PushTOVBoolean(false);
        return;
    }
    WriteString(addr, ComArgs[static_cast<std::size_t>(inx)], maxLen);
    PushTOVBoolean(true);
}

void GetFileInfo()
{
    const std::int32_t addr = PopStack();
    const std::int32_t handle = PopStack();
    struct stat st;
    // An unknown handle or a failed fstat reports Open Input on device 3 and writes nothing.
    if (!FindFile(handle) || ::fstat(handle, &st) != 0) {
        RaiseIOError(3, OIFFUN);
        return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    Img().CheckRange(addr, 8);
    // The 64-bit size is stored as two words, low then high: 5 GiB (0x140000000) gives 0x40000000
    // and 1.
    Img().SetDataWord(addr, static_cast<std::int32_t>(static_cast<std::uint32_t>(size)));
    Img().SetDataWord(addr + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(size >> 32)));
}

void GetPathInfo()
{
    const std::int32_t maxLen = PopStack();
    const std::int32_t addr = PopStack();
    PopStack(); // drive: one file system, one current directory
    std::string dir;
    char buf[4096];
    // A path too long for the buffer makes getcwd fail, which ends the run.
    if (::getcwd(buf, sizeof buf))
        dir = buf;
    else
        throw FatalRunError(std::strerror(errno));
    WriteString(addr, dir, maxLen);
}

void SetPathInfo()
{
    const std::string path = hostFileName(ReadString(PopStack()));
    // A failed change of directory ends the run with the system's error text.
    if (::chdir(path.c_str()) != 0)
        throw FatalRunError(std::strerror(errno));
}

void DelayUS()
{
    const std::int32_t us = PopStack();
    Clock& clock = currentClock();
    EventPump& pump = currentPump();
    // A zero or negative delay gives an end already reached, so the loop ends at once.
    const std::int64_t end = clock.micros() + us;
    std::int64_t lastPump = clock.micros();
    for (unsigned spins = 1;; ++spins) {
        const std::int64_t now = clock.micros();
        if (now >= end)
            break;
        // Events about every millisecond (and now and then whatever the
        // clock says, so a stopped clock cannot hold the program).
        if (now - lastPump >= 1000 || spins % 64 == 0) {
            PumpOnce(pump);
            lastPump = now;
        }
        // Sleeps min(left - 100, 500) µs while more than 200 µs are left, and spins below that:
        // 1000 left sleeps 500, 300 left sleeps 200, 150 left spins.
        const std::int64_t left = end - now;
        if (left > 200)
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left - 100, 500)));
    }
}

void GetParams()
{
    const std::int32_t sub = PopStack();
    const std::int32_t main = PopStack();
    // Only main parameter 0, the serial port, is answered; any other gives 0.
    PushStack(main == 0 ? GetSerialParam(sub) : 0);
}

void SetParams()
{
    const std::int32_t value = PopStack();
    const std::int32_t sub = PopStack();
    // Settings for any main parameter other than 0 are popped and ignored.
    if (PopStack() == 0)
        SetSerialParam(sub, value);
}

void DelayMS()
{
    const std::int32_t ms = PopStack();
    Clock& clock = currentClock();
    EventPump& pump = currentPump();
    // Whole milliseconds from now, not to a later tick of the millisecond.
    const std::int64_t end = clock.micros() + std::int64_t(ms) * 1000;
    // Pumps and sleeps 1 ms per round until the end; the final pump after the loop runs even for a
    // delay of zero.
    while (clock.micros() < end) {
        PumpOnce(pump);
        pump.sleepMs(1);
    }
    PumpOnce(pump);
}

void MultiplyDivide()
{
    const std::int32_t z = PopStack();
    const std::int32_t y = PopStack();
    const std::int32_t x = PopStack();
    PushStack(MulDivInt(x, y, z));
}

void GetDateTime()
{
    std::array<std::int32_t, 8> addrs{}; // Year .. MS
    // Eight addresses are popped in reverse, so addrs[0] holds the first pushed, the year; the GMT
    // flag was pushed before them.
    for (int i = 7; i >= 0; --i)
        addrs[static_cast<std::size_t>(i)] = PopStack();
    const bool gmt = PopStack() != 0;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // Milliseconds come from the same time point as the calendar fields, so the two agree.
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    if (gmt)
        ::gmtime_r(&t, &tm);
    else
        ::localtime_r(&t, &tm);
    // Month is 1..12 and weekday 0..6 with 0 for Sunday, as the C library gives them.
    const std::int32_t values[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                                    tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
    for (int i = 0; i < 8; ++i)
        Img().SetDataWord(addrs[static_cast<std::size_t>(i)], values[i]);
}

void TimeSlice()
{
    // Sleeps without processing events; a stop still ends the sleep.
    const std::int32_t ms = PopStack();
    EventPump& pump = currentPump();
    // Checks for a stop once per millisecond without pumping; a negative count skips the loop.
    for (std::int32_t i = 0; i < ms; ++i) {
        if (WaitsAborted || pump.stopRequested() || pump.applicationClosing())
            throw StopRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PumpOnce(pump);
}

void NotAvailable()
{
    // The name is looked up only for a number the table marks as in use.
    const char* name = IntrinsicInUse(LastIntrinsic) ? IntrinArray[static_cast<std::size_t>(LastIntrinsic)].Name : "?";
    throw NotAvailableError(std::string("Intrinsic not available yet: ") + name + " (" + std::to_string(LastIntrinsic) + ")");
}

[[gnu::noinline]] std::array<TIntrinsicProc, IntCnt> MakeProcs()
{
    std::array<TIntrinsicProc, IntCnt> p{};
    // Slots marked in use default to NotAvailable and the rest to UnusedIntrinsic; numbers not set
    // below, such as 23 and 33, keep these defaults.
    for (int i = 0; i < IntCnt; ++i)
        p[static_cast<std::size_t>(i)] = IntrinsicInUse(i) ? NotAvailable : UnusedIntrinsic;
    p[0] = ABSFUN;
    p[1] = RANFUN;
    p[2] = REMFUN;
    p[3] = RESERV;
    p[4] = SWAPFUN;
    p[5] = EXTEN;
    p[6] = RESTRT;
    p[7] = CHIN;
    p[8] = CHOUT;
    p[9] = SKIP;
    p[10] = INTIN;
    p[11] = INTOUT;
    p[12] = TEXT;
    p[13] = IDEVIN;
    p[14] = ODEVIN;
    p[15] = ODEVCL;
    p[16] = AbortProg;
    p[17] = TRAP;
    p[18] = SPACE;
    p[19] = RERUN;
    p[20] = TSTHP;
    p[21] = SETHP;
    p[22] = GETERR;
    p[24] = FSET;
    p[25] = SETRUN;
    p[26] = HEXI;
    p[27] = HEXO;
    p[28] = CHAIN;
    p[29] = FOPEN;
    p[30] = FWRITE;
    p[31] = FREAD;
    p[32] = FCLOSE;
    p[34] = NoEffect1;  // SoftInt
    p[35] = GETREG;
    p[36] = NoEffect5;  // Blit
    p[37] = PEEK;
    p[38] = NoEffect3;  // Poke
    p[46] = FLRES;
    p[47] = FLIN;
    p[48] = FLOUT;
    p[49] = FLTFUN;
    p[50] = FIXFUN;
    p[51] = FLABS;
    p[52] = FMTFUN;
    p[53] = FLSQRT;
    p[54] = FLLN;
    p[55] = FLEXP;
    p[56] = FLSIN;
    p[57] = FLAT2;
    p[58] = FLMOD;
    p[59] = FLLOG;
    p[60] = FLCOS;
    p[61] = FLTAN;
    p[62] = FLASIN;
    p[63] = FLACOS;
    p[64] = FloorFunction;
    p[65] = CeilFunction;
    p[66] = PowerFunction;
    p[67] = NoEffect2;  // ExtJmp
    p[68] = NoEffect2;  // ExtCal
    p[71] = RAWTXT;
    p[73] = MALLOC;
    p[74] = RELEAS;
    p[75] = TRAPC;
    p[76] = TESTC;
    p[77] = GETEQP;
    p[78] = NoEffect1;  // Shrink
    p[79] = RANSEED;
    p[80] = NoEffect1;  // Irq
    p[81] = SetCloseOnTerminate;
    p[82] = GetTime;
    p[83] = Backup;
    p[84] = SetHexDigits;
    p[85] = ReallocMem;
    p[90] = GetCommandLine;
    p[91] = GetFileInfo;
    p[92] = GetPathInfo;
    p[93] = SetPathInfo;
    p[94] = DelayUS;
    p[95] = GetParams;
    p[96] = SetParams;
    p[101] = DelayMS;
    p[102] = MultiplyDivide;
    p[103] = GetDateTime;
    p[109] = TimeSlice;
    // Bound last, so console intrinsics override any entry set above.
    BindConsoleIntrinsics(p);
    return p;
}

[[gnu::always_inline]] inline std::array<TIntrinsicProc, IntCnt>& Procs()
{
    // Built on the first call only; RegisterIntrinsic later changes entries in this same table.
    static std::array<TIntrinsicProc, IntCnt> procs = MakeProcs();
    return procs;
}

} // namespace

// Raises error 5 with the number of the intrinsic that was asked for.
void UnusedIntrinsic() { HandleI2LError("Invalid Intrinsic: " + std::to_string(LastIntrinsic), 5); }

void RegisterIntrinsic(int Num, TIntrinsicProc Proc)
{
    // A number outside the table is ignored; a null routine installs UnusedIntrinsic.
    if (Num >= 0 && Num < IntCnt)
        Procs()[static_cast<std::size_t>(Num)] = Proc ? Proc : UnusedIntrinsic;
}

TIntrinsicProc IntrinsicProc(int Num)
{
    // Gives nullptr for a number outside the table, never UnusedIntrinsic.
    return Num >= 0 && Num < IntCnt ? Procs()[static_cast<std::size_t>(Num)] : nullptr;
}

namespace {

// After output: events go through every few milliseconds only, so that a
// program printing lines does not pay for an event round (and a repaint)
// per line. The console's refresh timer shows the rest.
[[gnu::noinline]] void PumpAfterOutput()
{
    // Only calls 0, 64, 128 and so on read the clock; the others return at once.
    if (OutputCalls++ % OutputClockEvery != 0)
        return;
    const std::int64_t now = currentClock().micros();
    // Events are pumped at most once per 15 ms of output.
    if (now - LastOutputPump >= OutputPumpIntervalUs) {
        LastOutputPump = now;
        currentPump().processEvents();
    }
}

// The whole of CallIntrinsic, inlined where the run-time calls it.
[[gnu::always_inline]] inline void CallIntrinsicInline(int Num)
{
    // Cleared first so that only a Byte Out made by this intrinsic asks for a pump afterwards.
    OutputFlag = false;
    LastIntrinsic = Num;
    // An out-of-range number gets the Invalid Intrinsic error; LastIntrinsic already holds it for
    // the message.
    if (Num < 0 || Num >= IntCnt) [[unlikely]] {
        UnusedIntrinsic();
        return;
    }
    try {
        Procs()[static_cast<std::size_t>(Num)]();
    } catch (const ConsoleError& e) {
        // Console errors always end the run instead of going to the program's error trap.
        throw FatalRunError(e.what());
    }
    if (OutputFlag) {
        TConsoleWindow* c = GlobalConsole;
        // While painting is blocked no pump follows output; without a console the pump always may
        // run.
        if (!c || !c->VGABox().BlockPaint)
            PumpAfterOutput();
    }
}

} // namespace

void CallIntrinsic(int Num) { CallIntrinsicInline(Num); }

void InitializeIntrinsics(TConsoleWindow* Console)
{
    // Clears the pump rate limit so the first output of the new run may pump at once.
    LastOutputPump = std::numeric_limits<std::int64_t>::min() / 2;
    OutputCalls = 0;
    FillLocalStorage();
    HexDigits = 8;
    // Each run gets a random seed from the clock; RANSEED can set a fixed one.
    RandSeed = RanClockSeed();
    FLeft = 5;
    FRight = 5;
    BackupFlag = false;
    LastChar = 0;
    // Every run starts with Ctrl-C stopping the program.
    TrapControlC = false;
    ControlCHit = false;
    if (Console) {
        Console->Reset();
        // Pages printed by the bitmap manager go to PrintPage and so to the print spooler.
        Console->VGABox().BitmapManager.PageSink = PrintPage;
        Console->TrapControlC = false;
        Console->ControlCHit = false;
        // The key repeat settings are saved here so FinalizeIntrinsics can put them back.
        SavedKeyboardDelay = Console->KeyboardDelay;
        SavedKeyboardSpeed = Console->KeyboardSpeed;
    }
}

void FinalizeIntrinsics()
{
    if (TConsoleWindow* c = GlobalConsole) {
        c->KeyboardDelay = SavedKeyboardDelay;
        c->KeyboardSpeed = SavedKeyboardSpeed;
    }
    CloseSound();
    // Every file the program left open is closed; both handles are reset so no later FSET state
    // points at a closed file.
    for (const TFileInfo& f : FileArray)
        if (f.Handle >= 0)
            ::close(f.Handle);
    FileArray.clear();
    INHAND = -1;
    OTHAND = -1;
    MemManager.Clear();
    // Pending console and serial waits are released at the end of every run.
    AbortConsoleFunctions();
    if (TConsoleWindow* c = GlobalConsole) {
        c->VGABox().SetShowCursor(false);
        c->EnableRefresh(true);
    }
}

void InstallIntrinsicHooks()
{
    RuntimeLibraryHooks h;
    h.initializeLibrary = [](Machine&, TConsoleWindow* c) { InitializeIntrinsics(c); };
    h.initializeDevices = [](Machine&) { InitializeConsole(); };
    h.finalizeLibrary = [](Machine&) { FinalizeIntrinsics(); };
    // The run-time calls the inlined dispatcher directly rather than through CallIntrinsic.
    h.callIntrinsic = [](Machine&, int n) { CallIntrinsicInline(n); };
    h.abortConsoleWaits = [](Machine&) { AbortConsoleFunctions(); };
    setRuntimeLibraryHooks(std::move(h));
}

} // namespace atov
