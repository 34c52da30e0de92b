/*
 * Holds the intrinsic dispatch table and the routines bound into it. Each routine pops its
 * arguments from the machine stack (the last argument first) and pushes any result. MakeProcs
 * builds the table once: every slot starts as NotAvailable or UnusedIntrinsic, then the routines
 * here and BindConsoleIntrinsics fill their slots, and RegisterIntrinsic may replace entries
 * later. CallIntrinsicInline runs one intrinsic, turns ConsoleError into a fatal error and, after
 * byte output, pumps events at most about every 15 ms. OutputDirect is the shortcut native code
 * takes for redirected output, and it keeps OutputCalls in step with that pumping.
 * InitializeIntrinsics and FinalizeIntrinsics bracket a run and are installed with the other hooks
 * by InstallIntrinsicHooks.
 */
#include "library/Intrinsics.h"

#include "console/ConsoleWindow.h"
#include "platform/Clock.h"
#include "platform/DosPath.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"
#include "library/ConsoleIntrinsics.h"
#include "library/Devices.h"
#include "isa/IntrinsicPaths.h"
#include "library/table/IntrinsicMath.h"
#include "library/table/IntrinsicTable.h"
#include "library/table/NumberIO.h"
#include "library/serial/CommPort.h"
#include "library/sound/WaveOut.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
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

extern char** environ;

namespace atov {

namespace {

// Pumping after output is rate-limited to once per this many microseconds.
constexpr std::int64_t OutputPumpIntervalUs = 15000;
// Reading the clock costs more than a short write: it is read on every
// this many output calls only (the time slice pumps in between anyway).
constexpr std::uint32_t OutputClockEvery = 64;

// ---- helpers -----------------------------------------------------------------

TI2LDataBlock& Img(Machine& M)
{
    // Every image access goes through here, so an intrinsic called with no program loaded ends the
    // run instead of dereferencing null.
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    return *M.Program;
}

std::string ReadString(Machine& M, std::int32_t addr) { return Img(M).GetDataString(addr, M.UseMSBStrings); }

// Writes S (cut to MaxLen characters) MSB-terminated at addr; nothing when
// MaxLen <= 0.
void WriteString(Machine& M, std::int32_t addr, const std::string& s, std::int32_t maxLen)
{
    if (maxLen <= 0)
        return;
    const std::string cut = s.substr(0, static_cast<std::size_t>(maxLen));
    // An empty string still has one byte range-checked at addr.
    Img(M).CheckRange(addr, cut.empty() ? 1 : static_cast<std::int64_t>(cut.size()));
    Img(M).SetDataString(cut, addr);
}

// Byte In on device dev.
std::uint8_t DeviceIn(Machine& M, std::int32_t dev)
{
    // Sets the device and function that KHAND dispatches on, then reads one byte.
    Lib(M).NOWDEV = dev;
    Lib(M).NOWFUN = INPFUN;
    return KHAND(M, 0);
}

void DeviceOut(Machine& M, std::int32_t dev, std::uint8_t c)
{
    const char ch = static_cast<char>(c);
    KHandBytes(M, dev, std::string_view(&ch, 1));
}

// Number text goes out byte by byte, as a character would.
void DeviceOutText(Machine& M, std::int32_t dev, std::string_view s) { KHandBytes(M, dev, s); }

NextByteFn DeviceReader(Machine& M, std::int32_t dev)
{
    // M is captured by reference, so the reader must not outlive the machine; each call performs
    // one Byte In on dev.
    return [&M, dev]() { return DeviceIn(M, dev); };
}

// Pushes a real result and then raises `num` with `text` when `bad`.
void PushRealChecked(Machine& M, double r, bool bad, const char* text, int num)
{
    // The result is pushed before the error is raised, so the stack holds the value whether or not
    // RunError returns.
    M.PushDouble(r);
    if (bad)
        M.RunError(text, num);
}

// Pumps events and ends the wait with a silent stop on a stop request.
void PumpOnce(Machine& M, EventPump& pump)
{
    pump.processEvents();
    // A stop request, an application shutdown or AbortConsoleFunctions ends the current wait by
    // throwing StopRequest.
    if (Lib(M).WaitsAborted || pump.stopRequested() || pump.applicationClosing())
        throw StopRequest();
}

std::string Thousands(std::uint32_t v)
{
    std::string digits = std::to_string(v);
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes before each digit that starts a group of three counted from the right. For
        // example, 1234567 (n = 7) gets commas before indexes 1 and 4, giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[static_cast<std::size_t>(i)];
    }
    return out;
}

// paragraphs * 16 as the 32-bit size; a negative size ends the run.
std::int64_t SegmentBytes(std::int32_t paragraphs)
{
    const std::uint32_t size = static_cast<std::uint32_t>(paragraphs) * 16u;
    // Sizes with bit 31 set are rejected. For example, 0x08000000 paragraphs gives 0x80000000; -1
    // paragraphs wraps to 0xFFFFFFF0, so it is also refused.
    if (static_cast<std::int32_t>(size) < 0)
        throw FatalRunError("Malloc Exceeds Addressable Space: " + Thousands(size));
    return static_cast<std::int64_t>(size);
}

TFileInfo* FindFile(Machine& M, std::int32_t handle)
{
    // Only handles recorded by FOPEN are found, so FSET, FCLOSE and GetFileInfo reject any other
    // descriptor.
    for (TFileInfo& f : Lib(M).FileArray)
        if (f.Handle == handle)
            return &f;
    return nullptr;
}

void FillLocalStorage(Machine& M)
{
    TI2LDataBlock& p = Img(M);
    // The local area is laid out again from offset 0 on each call. The addresses AddLocal returns
    // for three of the slots are kept for GETEQP and the console intrinsics.
    p.LocalPtr = 0;
    Lib(M).EquipAddress = p.AddLocal(586);
    p.AddLocal(387);
    p.AddLocal(6168);
    // The steady clock counts nanoseconds: 1000 MHz.
    p.AddLocal(1000);
    p.AddLocal(30);
    p.AddLocal(73);
    Lib(M).FontInfo = p.AddLocal(12);
    p.AddLocal(34);
    Lib(M).CursorInfo = p.AddLocal(-1);
    p.AddLocal(3342);
}

// ---- characters, numbers and text on devices --------------------------------------

void ABSFUN(Machine& M)
{
    const std::int32_t v = M.Pop();
    // INT32_MIN has no positive counterpart in 32 bits and is returned unchanged.
    M.Push(v < 0 && v != INT32_MIN ? -v : v);
}

void RANFUN(Machine& M)
{
    const std::int32_t v = M.Pop();
    // A negative argument also passes a seed taken from the clock.
    M.Push(RanNext(Lib(M).RandSeed, v, v < 0 ? RanClockSeed() : 0));
}

void REMFUN(Machine& M)
{
    M.Pop();
    // The argument is discarded; the result is the remainder saved by the last division.
    M.Push(M.Remainder);
}

void RESERV(Machine& M)
{
    const std::int32_t size = M.Pop();
    // The start of the reserved block is the heap pointer before ReserveMemory advances it.
    M.Push(Img(M).HeapPtr);
    M.ReserveMemory(size);
}

void SWAPFUN(Machine& M)
{
    const std::uint32_t v = static_cast<std::uint32_t>(M.Pop());
    // Swaps the two bytes in each 16-bit half. For example, 0x11223344 becomes 0x22114433.
    M.Push(static_cast<std::int32_t>(((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu)));
}

// Sign-extends the low byte: 0xFF gives -1 and 0x80 gives -128, while 0x7F stays 127.
void EXTEN(Machine& M) { M.Push(static_cast<std::int8_t>(M.Pop() & 0xFF)); }

void RESTRT(Machine& M)
{
    // A fresh run state on the same image, keeping the open redirection
    // streams (redirected input is only rewound).
    RestartInterpreter(M, M.Console);
    M.ReRunFlag = true;
}

void CHIN(Machine& M)
{
    const std::int32_t dev = M.Pop();
    std::uint8_t c;
    // After Backup, the next CHIN returns the previous character again without reading the device.
    if (Lib(M).BackupFlag)
        c = Lib(M).LastChar;
    else
        c = DeviceIn(M, dev);
    Lib(M).LastChar = c;
    Lib(M).BackupFlag = false;
    M.Push(c);
}

void CHOUT(Machine& M)
{
    // The character is popped before the device because it was pushed last.
    const std::int32_t c = M.Pop();
    DeviceOut(M, M.Pop(), static_cast<std::uint8_t>(c & 0xFF));
}

void SKIP(Machine& M) { DeviceOutText(M, M.Pop(), "\r\n"); }

void INTIN(Machine& M) { M.Push(ReadInteger(DeviceReader(M, M.Pop()))); }

void INTOUT(Machine& M)
{
    const std::int32_t v = M.Pop();
    // 12 bytes hold the longest 32-bit decimal value, "-2147483648", which is 11 characters.
    char buf[12];
    DeviceOutText(M, M.Pop(), FormatInteger(v, buf));
}

void TEXT(Machine& M)
{
    const std::int32_t addr = M.Pop();
    Lib(M).NOWDEV = M.Pop();
    Lib(M).NOWFUN = OUTFUN;
    // The text is written from where it stands in the image.
    const std::string_view text = Img(M).DataStringBytes(addr, M.UseMSBStrings);
    // MSB-terminated strings mark their last byte with bit 7, which is cleared before it is
    // written.
    if (M.UseMSBStrings && !text.empty())
        KHandString(M, text.substr(0, text.size() - 1), static_cast<char>(text.back() & 0x7F));
    else
        KHandString(M, text);
}

void DeviceFunction(Machine& M, int fn)
{
    Lib(M).NOWDEV = M.Pop();
    Lib(M).NOWFUN = fn;
    // Runs a non-byte function (Init Input, Init Output or Close Output) on the popped device with
    // a zero byte.
    KHAND(M, 0);
}

void IDEVIN(Machine& M) { DeviceFunction(M, INIFUN); }
void ODEVIN(Machine& M) { DeviceFunction(M, INOFUN); }
void ODEVCL(Machine& M) { DeviceFunction(M, CLOFUN); }

void AbortProg(Machine&) { throw FatalRunError("Operation aborted"); }

void TRAP(Machine& M) { M.Traps = M.Pop(); }

void SPACE(Machine& M)
{
    TI2LDataBlock& p = Img(M);
    M.Push(p.GetCodeSize() - p.HeapPtr);
}

void RERUN(Machine& M) { M.PushBool(M.ReRunFlag); }

void TSTHP(Machine& M) { M.Push(Img(M).HeapPtr); }

void SETHP(Machine& M) { Img(M).HeapPtr = M.Pop(); }

void GETERR(Machine& M)
{
    M.Push(M.ErrorNum);
    M.ErrorNum = 0;
}

void FSET(Machine& M)
{
    const std::int32_t mode = M.Pop();
    const std::int32_t handle = M.Pop();
    // Only the low byte is tested: 'O' or 'o' selects output, and anything else selects input.
    const bool output = (mode & 0xFF) == 'O' || (mode & 0xFF) == 'o';
    if (!FindFile(M, handle)) {
        // An unknown handle is reported with the Open Output or Open Input name, codes outside the
        // device table used only for the message.
        RaiseIOError(M, 3, output ? OOFFUN : OIFFUN);
        return;
    }
    if (output)
        M.OTHAND = handle;
    else
        M.INHAND = handle;
    // Clearing EOFFlag lets DiskIn report the new file's end with one Ctrl-Z before failing.
    Lib(M).EOFFlag = false;
}

void SETRUN(Machine& M) { M.ReRunFlag = M.Pop() != 0; }

void HEXI(Machine& M) { M.Push(ReadHex(DeviceReader(M, M.Pop()))); }

// What HexOut and RlOut write for their value (on their own path from
// native code too).
std::string HexOutText(Machine& M, std::int32_t v) { return FormatHex(v, Lib(M).HexDigits); }
std::string RlOutText(Machine& M, double v) { return FormatReal(v, Lib(M).FLeft, Lib(M).FRight); }

void HEXO(Machine& M)
{
    const std::int32_t v = M.Pop();
    DeviceOutText(M, M.Pop(), HexOutText(M, v));
}

// Splits a command line at blanks; double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        // A quote toggles grouping and marks the argument as present, so a pair of empty quotes
        // gives an empty argument. For example, a "b c" "" splits into "a", "b c" and "".
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Runs of blanks outside quotes produce no empty arguments, because a blank pushes
            // only when something was collected.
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

void CHAIN(Machine& M)
{
    std::vector<std::string> args = SplitCommandLine(ReadString(M, M.Pop()));
    // An empty command line is reported as a missing file.
    if (args.empty())
        throw FatalRunError(std::strerror(ENOENT));
    // A name with a folder part is the program's file; a bare name is
    // looked for along PATH.
    args[0] = dosToHost(args[0]).find('/') == std::string::npos ? hostFileName(args[0])
                                                                 : hostFileNameIn(M.Folder, args[0]);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    FlushRedirection(M);
    // The started program gets the default SIGPIPE action even when ours is
    // ignored (the command-line tool ignores it).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    // It starts in the program's folder.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!M.Folder.empty())
        posix_spawn_file_actions_addchdir_np(&fa, M.Folder.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw FatalRunError(std::strerror(rc));
    EventPump& pump = currentPump();
    for (;;) {
        int status = 0;
        // The child is polled without blocking every 100 ms, with events pumped in between. A stop
        // request ends the wait through PumpOnce's StopRequest.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // The wait ends when the child is reaped or waitpid fails with anything other than EINTR.
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        PumpOnce(M, pump);
        pump.sleepMs(100);
    }
}

void FOPEN(Machine& M)
{
    const std::int32_t mode = M.Pop();
    const std::string name = ReadString(M, M.Pop());
    // Only modes 0 (read) and 1 (write) are accepted; for any other mode, 0 is pushed before the
    // error.
    if (mode != 0 && mode != 1) {
        M.Push(0);
        M.RunError("Illegal File Attribute", 3);
        return;
    }
    const std::string path = hostFileNameIn(M.Folder, name);
    // Mode 1 creates or truncates the file, with permissions 0666 limited by the process umask.
    const int fd = mode == 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                             : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // On failure -1 is pushed as the handle and the error names only the file's base name.
    if (fd < 0) {
        M.Push(-1);
        M.RunError("Unable To Open File: " + std::string(baseName(name)), 3);
        return;
    }
    // The host descriptor itself is the program's handle, and it is recorded so later file
    // intrinsics accept it.
    Lib(M).FileArray.push_back(TFileInfo{name, fd, mode});
    M.Push(fd);
}

void FWRITE(Machine& M)
{
    // Pops the four arguments and writes nothing.
    for (int i = 0; i < 4; ++i)
        M.Pop();
}

void FREAD(Machine& M)
{
    M.Pop(); // size
    M.Pop(); // buffer
    M.Pop(); // sector
    const std::int32_t drive = M.Pop();
    // Raw disk sectors are not reachable on this platform.
    const char letter = drive >= 0 && drive < 26 ? static_cast<char>('A' + drive) : '?';
    // For example, drive 2 gives "Unable to access Drive: C".
    M.RunError(std::string("Unable to access Drive: ") + letter, 3);
}

void FCLOSE(Machine& M)
{
    const std::int32_t handle = M.Pop();
    for (auto it = Lib(M).FileArray.begin(); it != Lib(M).FileArray.end(); ++it) {
        if (it->Handle == handle) {
            ::close(handle);
            Lib(M).FileArray.erase(it);
            // Closing the current input or output handle clears it, so later disk reads and writes
            // fail instead of using the closed descriptor.
            if (M.INHAND == handle)
                M.INHAND = -1;
            if (M.OTHAND == handle)
                M.OTHAND = -1;
            return;
        }
    }
    // A handle not opened by FOPEN raises an I/O error for device 3, Close Output.
    RaiseIOError(M, 3, CLOFUN);
}

void NoEffect1(Machine& M) { M.Pop(); }
void NoEffect2(Machine& M) { M.Pop(), M.Pop(); }
void NoEffect5(Machine& M)
{
    for (int i = 0; i < 5; ++i)
        M.Pop();
}
void NoEffect3(Machine& M)
{
    for (int i = 0; i < 3; ++i)
        M.Pop();
}

// Pushes 0 and changes nothing.
void GETREG(Machine& M) { M.Push(0); }

void PEEK(Machine& M)
{
    M.Pop();
    M.Pop();
    M.Push(0);
}

// ---- reals ----------------------------------------------------------------------

void FLRES(Machine& M)
{
    const std::int32_t size = M.Pop();
    M.Push(Img(M).HeapPtr);
    // Pushes two words, the block's start and then 0, and reserves 8 bytes per element.
    M.Push(0);
    M.ReserveMemory(static_cast<std::int64_t>(size) * 8);
}

void FLIN(Machine& M) { M.PushDouble(ReadReal(DeviceReader(M, M.Pop()))); }

void FLOUT(Machine& M)
{
    const double v = M.PopDouble();
    DeviceOutText(M, M.Pop(), RlOutText(M, v));
}

void FLTFUN(Machine& M) { M.PushDouble(static_cast<double>(M.Pop())); }

void FIXFUN(Machine& M)
{
    bool overflow = false;
    // An overflow still pushes FixReal's result before raising error 9.
    M.Push(FixReal(M.PopDouble(), overflow));
    if (overflow)
        M.RunError("Fix Overflow", 9);
}

void FLABS(Machine& M) { M.PushDouble(std::fabs(M.PopDouble())); }

void FMTFUN(Machine& M)
{
    Lib(M).FRight = M.Pop();
    Lib(M).FLeft = M.Pop();
}

void FLSQRT(Machine& M)
{
    const double x = M.PopDouble();
    // !(x >= 0) is also true for NaN, so a NaN argument raises error 10 as well.
    PushRealChecked(M, std::sqrt(x), !(x >= 0.0), "Sqrt < 0", 10);
}

void FLLN(Machine& M)
{
    const double x = M.PopDouble();
    PushRealChecked(M, std::log(x), !(x > 0.0), "LOG <= 0", 11);
}

void FLLOG(Machine& M)
{
    const double x = M.PopDouble();
    PushRealChecked(M, std::log10(x), !(x > 0.0), " LOG <= 0", 11);
}

void FLEXP(Machine& M)
{
    const double x = M.PopDouble();
    std::feclearexcept(FE_ALL_EXCEPT);
    const double r = std::exp(x);
    // Underflow counts too: exp(-1000) underflows to 0 and still raises error 12, as does an
    // overflow such as exp(710).
    const bool bad = std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0;
    // The machine records the floating-point flags before they are cleared.
    M.CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
    PushRealChecked(M, r, bad, "EXP Overflow", 12);
}

void FLSIN(Machine& M) { M.PushDouble(std::sin(M.PopDouble())); }
void FLCOS(Machine& M) { M.PushDouble(std::cos(M.PopDouble())); }
void FLTAN(Machine& M) { M.PushDouble(std::tan(M.PopDouble())); }
void FLASIN(Machine& M) { M.PushDouble(std::asin(M.PopDouble())); }
void FLACOS(Machine& M) { M.PushDouble(std::acos(M.PopDouble())); }

void FLAT2(Machine& M)
{
    const double x = M.PopDouble();
    // x is popped first because it was pushed last; atan2(0, 0) pushes its result and then raises
    // error 14.
    const double y = M.PopDouble();
    PushRealChecked(M, std::atan2(y, x), x == 0.0 && y == 0.0, "ATAN2(0,0)", 14);
}

void FLMOD(Machine& M)
{
    const double b = M.PopDouble();
    const double a = M.PopDouble();
    // fmod's result takes the sign of a: fmod(-7, 3) is -1.
    M.PushDouble(std::fmod(a, b));
}

void FloorFunction(Machine& M) { M.PushDouble(FloorWrapped(M.PopDouble())); }
void CeilFunction(Machine& M) { M.PushDouble(CeilWrapped(M.PopDouble())); }

void PowerFunction(Machine& M)
{
    const double e = M.PopDouble();
    const double b = M.PopDouble();
    M.PushDouble(PowReal(b, e));
}

// ---- memory ---------------------------------------------------------------------

void RAWTXT(Machine& M)
{
    const std::int32_t addr = M.Pop();
    Lib(M).NOWDEV = M.Pop();
    Lib(M).NOWFUN = OUTFUN;
    TI2LDataBlock& p = Img(M);
    std::string s;
    for (std::int64_t i = addr;; ++i) {
        const std::uint8_t b = p.GetDataByte(i);
        // Reads up to a 0xA0 or 0 byte, which is not written.
        if (b == 0xA0 || b == 0)
            break;
        s += static_cast<char>(b);
    }
    KHandString(M, s);
}

void MALLOC(Machine& M)
{
    const std::int64_t size = SegmentBytes(M.Pop());
    // SegmentBytes has already refused sizes with bit 31 set; an allocation the memory manager
    // cannot satisfy ends the run with the size in thousands format.
    try {
        M.Push(M.Mem.Allocate(size));
    } catch (const std::bad_alloc&) {
        throw FatalRunError("Malloc Exceeds Addressable Space: " + Thousands(static_cast<std::uint32_t>(size)));
    }
}

void ReallocMem(Machine& M)
{
    const std::int64_t size = SegmentBytes(M.Pop());
    // The new size is popped first, then the segment to resize.
    const std::int32_t seg = M.Pop();
    try {
        M.Push(M.Mem.Reallocate(seg, size));
    } catch (const std::bad_alloc&) {
        throw FatalRunError("Malloc Exceeds Addressable Space: " + Thousands(static_cast<std::uint32_t>(size)));
    }
}

void RELEAS(Machine& M) { M.Mem.Deallocate(M.Pop()); }

void TRAPC(Machine& M)
{
    // The setting is mirrored into the console when there is one.
    M.TrapControlC = M.Pop() != 0;
    if (TConsoleWindow* c = M.Console)
        c->TrapControlC = M.TrapControlC;
}

void TESTC(Machine& M)
{
    // A Ctrl-C seen by either the machine or the console counts, and both flags are cleared by the
    // read.
    bool hit = M.ControlCHit;
    if (TConsoleWindow* c = M.Console) {
        hit = hit || c->ControlCHit;
        c->ControlCHit = false;
    }
    M.ControlCHit = false;
    M.PushBool(hit);
}

// EquipAddress is an offset from FillLocalStorage; adding LocalLow gives its address in the image.
void GETEQP(Machine& M) { M.Push(Img(M).LocalLow + Lib(M).EquipAddress); }

void RANSEED(Machine& M) { Lib(M).RandSeed = static_cast<std::uint32_t>(M.Pop()); }

void SetCloseOnTerminate(Machine& M) { M.CloseOnTerminate = M.Pop() != 0; }

// Masking to 31 bits keeps the value non-negative. It wraps every 2^31 microseconds, which is
// about 35.8 minutes.
void GetTime(Machine& M) { M.Push(static_cast<std::int32_t>(currentClock().micros() & 0x7FFFFFFF)); }

void Backup(Machine& M) { Lib(M).BackupFlag = true; }

void SetHexDigits(Machine& M) { Lib(M).HexDigits = M.Pop(); }

void GetCommandLine(Machine& M)
{
    const std::int32_t maxLen = M.Pop();
    const std::int32_t addr = M.Pop();
    const std::int32_t inx = M.Pop();
    // Index 0 is ComArgs[0]; an index outside the list pushes false and writes nothing.
    if (inx < 0 || static_cast<std::size_t>(inx) >= M.ComArgs.size()) {
        M.PushBool(false);
        return;
    }
    WriteString(M, addr, M.ComArgs[static_cast<std::size_t>(inx)], maxLen);
    M.PushBool(true);
}

void GetFileInfo(Machine& M)
{
    const std::int32_t addr = M.Pop();
    const std::int32_t handle = M.Pop();
    struct stat st;
    if (!FindFile(M, handle) || ::fstat(handle, &st) != 0) {
        RaiseIOError(M, 3, OIFFUN);
        return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The 64-bit size is written as two words, low first. For example, 5 GiB (0x140000000) gives
    // 0x40000000 at addr and 1 at addr + 4.
    Img(M).CheckRange(addr, 8);
    Img(M).SetDataWord(addr, static_cast<std::int32_t>(static_cast<std::uint32_t>(size)));
    Img(M).SetDataWord(addr + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(size >> 32)));
}

void GetPathInfo(Machine& M)
{
    const std::int32_t maxLen = M.Pop();
    const std::int32_t addr = M.Pop();
    M.Pop(); // drive: one file system, one current directory
    std::string dir = M.Folder;
    // A program with no folder of its own reports the process's working directory.
    if (dir.empty()) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf))
            throw FatalRunError(std::strerror(errno));
        dir = buf;
    }
    WriteString(M, addr, dir, maxLen);
}

void SetPathInfo(Machine& M)
{
    // The program's folder changes, not the process's working directory:
    // other programs in the process keep theirs.
    const std::string path = hostFileNameIn(M.Folder, ReadString(M, M.Pop()));
    // realpath resolves the path, so M.Folder always holds an absolute path with no symbolic
    // links.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        throw FatalRunError(std::strerror(errno));
    std::string folder(real);
    std::free(real);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        throw FatalRunError(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw FatalRunError(std::strerror(ENOTDIR));
    // The directory must be searchable, so the check uses X_OK.
    if (::access(folder.c_str(), X_OK) != 0)
        throw FatalRunError(std::strerror(errno));
    M.Folder = std::move(folder);
}

void DelayUS(Machine& M)
{
    const std::int32_t us = M.Pop();
    Clock& clock = currentClock();
    EventPump& pump = currentPump();
    // The end time is fixed at entry; a zero or negative count returns without pumping.
    const std::int64_t end = clock.micros() + us;
    std::int64_t lastPump = clock.micros();
    for (unsigned spins = 1;; ++spins) {
        const std::int64_t now = clock.micros();
        if (now >= end)
            break;
        // Events about every millisecond (and now and then whatever the
        // clock says, so a stopped clock cannot hold the program).
        if (now - lastPump >= 1000 || spins % 64 == 0) {
            PumpOnce(M, pump);
            lastPump = now;
        }
        const std::int64_t left = end - now;
        // More than 200 µs left sleeps for left - 100 µs, at most 500 µs; less is spun out. For
        // example, 1000 µs sleeps 500, then about 390, then spins the last 90 or so.
        if (left > 200)
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left - 100, 500)));
    }
}

void GetParams(Machine& M)
{
    const std::int32_t sub = M.Pop();
    const std::int32_t main = M.Pop();
    // Only main type 0, the serial port, is known; any other type reads as 0.
    M.Push(main == 0 ? GetSerialParam(M, sub) : 0);
}

void SetParams(Machine& M)
{
    const std::int32_t value = M.Pop();
    const std::int32_t sub = M.Pop();
    if (M.Pop() == 0)
        SetSerialParam(M, sub, value);
}

void DelayMS(Machine& M)
{
    const std::int32_t ms = M.Pop();
    Clock& clock = currentClock();
    EventPump& pump = currentPump();
    // Whole milliseconds from now, not to a later tick of the millisecond.
    const std::int64_t end = clock.micros() + std::int64_t(ms) * 1000;
    // Each pass pumps events and sleeps for 1 ms, so a stop ends the delay within about a
    // millisecond.
    while (clock.micros() < end) {
        PumpOnce(M, pump);
        pump.sleepMs(1);
    }
    // The final pump runs even when ms <= 0, so DelayMS(0) still processes events once.
    PumpOnce(M, pump);
}

void MultiplyDivide(Machine& M)
{
    const std::int32_t z = M.Pop();
    const std::int32_t y = M.Pop();
    const std::int32_t x = M.Pop();
    M.Push(MulDivInt(x, y, z));
}

void GetDateTime(Machine& M)
{
    std::array<std::int32_t, 8> addrs{}; // Year .. MS
    // Popped in reverse, so addrs[0] is the year's address, the first of the eight pushed.
    for (int i = 7; i >= 0; --i)
        addrs[static_cast<std::size_t>(i)] = M.Pop();
    // The GMT flag was pushed before the addresses, so it is popped last; zero selects local time.
    const bool gmt = M.Pop() != 0;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    if (gmt)
        ::gmtime_r(&t, &tm);
    else
        ::localtime_r(&t, &tm);
    const std::int32_t values[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                                    tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
    for (int i = 0; i < 8; ++i)
        Img(M).SetDataWord(addrs[static_cast<std::size_t>(i)], values[i]);
}

void TimeSlice(Machine& M)
{
    // Sleeps without processing events; a stop still ends the sleep.
    const std::int32_t ms = M.Pop();
    EventPump& pump = currentPump();
    for (std::int32_t i = 0; i < ms; ++i) {
        if (Lib(M).WaitsAborted || pump.stopRequested() || pump.applicationClosing())
            throw StopRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PumpOnce(M, pump);
}

void NotAvailable(Machine& M)
{
    const int n = Lib(M).LastIntrinsic;
    // An intrinsic number outside the known set is shown as "?".
    const char* name = IntrinsicInUse(n) ? IntrinArray[static_cast<std::size_t>(n)].Name : "?";
    throw NotAvailableError(std::string("Intrinsic not available yet: ") + name + " (" + std::to_string(n) + ")");
}

[[gnu::noinline]] std::array<TIntrinsicProc, IntCnt> MakeProcs()
{
    std::array<TIntrinsicProc, IntCnt> p{};
    // In-use numbers without a routine here raise NotAvailableError; all other slots report an
    // invalid intrinsic. Unlisted numbers such as 23 or 33 keep these defaults.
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
    // The console, bitmap, sound and serial intrinsics are bound last and may overwrite slots set
    // above.
    BindConsoleIntrinsics(p);
    return p;
}

[[gnu::always_inline]] inline std::array<TIntrinsicProc, IntCnt>& Procs()
{
    // Built on first use only; a function-local static is initialized once even with concurrent
    // first calls.
    static std::array<TIntrinsicProc, IntCnt> procs = MakeProcs();
    return procs;
}

} // namespace

// Error 5, naming the number saved in LastIntrinsic.
void UnusedIntrinsic(Machine& M) { M.RunError("Invalid Intrinsic: " + std::to_string(Lib(M).LastIntrinsic), 5); }

void RegisterIntrinsic(int Num, TIntrinsicProc Proc)
{
    // A null Proc installs UnusedIntrinsic; numbers outside 0 to IntCnt - 1 are ignored.
    if (Num >= 0 && Num < IntCnt)
        Procs()[static_cast<std::size_t>(Num)] = Proc ? Proc : UnusedIntrinsic;
}

TIntrinsicProc IntrinsicProc(int Num)
{
    // Returns null for numbers outside the table.
    return Num >= 0 && Num < IntCnt ? Procs()[static_cast<std::size_t>(Num)] : nullptr;
}

namespace {

// After output: events go through every few milliseconds only, so that a
// program printing lines does not pay for an event round (and a repaint)
// per line. The console's refresh timer shows the rest.
[[gnu::noinline]] void PumpAfterOutput(LibraryState& L)
{
    // The clock is read only on calls 0, 64, 128 and so on of OutputCalls. Even then, events are
    // pumped only when 15 000 µs have passed since the last pump.
    if (L.OutputCalls++ % OutputClockEvery != 0)
        return;
    const std::int64_t now = currentClock().micros();
    if (now - L.LastOutputPump >= OutputPumpIntervalUs) {
        L.LastOutputPump = now;
        currentPump().processEvents();
    }
}

// Output counts towards the next event round unless the console's painting
// is blocked.
bool OutputPumps(const Machine& M) { return !M.Console || !M.Console->VGABox().BlockPaint; }

// The whole of CallIntrinsic, inlined where the run-time calls it.
[[gnu::always_inline]] inline void CallIntrinsicInline(Machine& M, int Num)
{
    LibraryState& L = Lib(M);
    // Cleared first so only byte output from this call triggers the pump below.
    L.OutputFlag = false;
    L.LastIntrinsic = Num;
    if (Num < 0 || Num >= IntCnt) [[unlikely]] {
        UnusedIntrinsic(M);
        return;
    }
    try {
        Procs()[static_cast<std::size_t>(Num)](M);
    } catch (const ConsoleError& e) {
        throw FatalRunError(e.what());
    }
    if (L.OutputFlag && OutputPumps(M))
        PumpAfterOutput(L);
}

// The console output path of native code (outputDirect in
// runtime/RuntimeHooks.h): what CallIntrinsicInline does for ChOut, CrLf,
// IntOut, HexOut, RlOut and Text, when the output goes to a redirection
// stream with room for it and no event round is due (else nothing is
// changed and 0 returned).
int OutputDirect(Machine* Mp, std::int32_t Num, std::int32_t Dev, std::int32_t Arg, std::int32_t Arg2)
{
    Machine& M = *Mp;
    char buf[12];
    std::string text;
    std::string_view s;
    bool msb = false;
    // The cases use the same numbers as MakeProcs: 8 ChOut, 9 CrLf, 11 IntOut, 27 HexOut, 48 RlOut
    // and 12 Text.
    switch (Num) {
    case 8:
        buf[0] = static_cast<char>(Arg & 0xFF);
        s = std::string_view(buf, 1);
        break;
    case 9: s = "\r\n"; break;
    case 11: s = FormatInteger(Arg, buf); break;
    case 27:
        text = HexOutText(M, Arg);
        s = text;
        break;
    case 48: {
        // Arg2 carries the high 32 bits and Arg the low 32 bits of the double's bit pattern.
        const std::uint64_t bits = (std::uint64_t{static_cast<std::uint32_t>(Arg2)} << 32) | static_cast<std::uint32_t>(Arg);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        text = RlOutText(M, v);
        s = text;
        break;
    }
    case 12: {
        const TI2LDataBlock& p = Img(M);
        if (!p.RangeCheck(Arg))
            return 0; // the general path raises the error
        s = p.DataStringBytes(Arg, M.UseMSBStrings);
        msb = M.UseMSBStrings;
        break;
    }
    default: return 0;
    }
    // Falls back to the general path unless the device is 0 or 1, mirroring is off and the stream
    // has room for every byte.
    if (!RedirectionTakes(M, Dev, s.size()))
        return 0;
    LibraryState& L = Lib(M);
    // Bytes set OutputFlag (Text does not), which counts towards the next
    // event round: the general path takes the call that may start one.
    const bool bytes = Num != 12;
    const bool counts = bytes && OutputPumps(M);
    // When OutputCalls is a multiple of 64, PumpAfterOutput would read the clock, so the call is
    // left to the general path.
    if (counts && L.OutputCalls % OutputClockEvery == 0)
        return 0;
    L.OutputFlag = false;
    L.LastIntrinsic = Num;
    KHandRedirected(M, Dev, s, msb, bytes);
    // The increment matches PumpAfterOutput's post-increment on a call that returns before reading
    // the clock.
    if (counts)
        ++L.OutputCalls;
    return 1;
}

} // namespace

void CallIntrinsic(Machine& M, int Num) { CallIntrinsicInline(M, Num); }

bool IntrinsicRunsByPath(int Num)
{
    // A fresh copy of the built-in table. If RegisterIntrinsic has replaced a slot, the two differ
    // and native code stops taking its direct path for that number.
    static const std::array<TIntrinsicProc, IntCnt> own = MakeProcs();
    return Num >= 0 && Num < IntCnt && IntrinsicPath(Num) &&
           Procs()[static_cast<std::size_t>(Num)] == own[static_cast<std::size_t>(Num)];
}

void InitializeIntrinsics(Machine& M, TConsoleWindow* Console)
{
    LibraryState& L = Lib(M);
    // Half the minimum is far enough in the past that the first output pumps, and now -
    // LastOutputPump cannot overflow.
    L.LastOutputPump = std::numeric_limits<std::int64_t>::min() / 2;
    L.OutputCalls = 0;
    FillLocalStorage(M);
    L.HexDigits = 8;
    L.RandSeed = RanClockSeed();
    L.FLeft = 5;
    L.FRight = 5;
    L.BackupFlag = false;
    L.LastChar = 0;
    // Every run starts with Ctrl-C stopping the program.
    M.TrapControlC = false;
    M.ControlCHit = false;
    if (Console) {
        Console->Reset();
        // The sink captures M by reference, so bitmap printing reaches this machine's spooler
        // path.
        Console->VGABox().BitmapManager.PageSink = [&M](const PixelBuffer& Page) { PrintPage(M, Page); };
        Console->TrapControlC = false;
        Console->ControlCHit = false;
        // The console's keyboard delay and speed are saved here and restored by
        // FinalizeIntrinsics.
        L.SavedKeyboardDelay = Console->KeyboardDelay;
        L.SavedKeyboardSpeed = Console->KeyboardSpeed;
    }
}

void FinalizeIntrinsics(Machine& M)
{
    if (TConsoleWindow* c = M.Console) {
        c->KeyboardDelay = Lib(M).SavedKeyboardDelay;
        c->KeyboardSpeed = Lib(M).SavedKeyboardSpeed;
    }
    CloseSound();
    // Every file still open from FOPEN is closed; the handles are then cleared so no disk routine
    // uses them.
    for (const TFileInfo& f : Lib(M).FileArray)
        if (f.Handle >= 0)
            ::close(f.Handle);
    Lib(M).FileArray.clear();
    M.INHAND = -1;
    M.OTHAND = -1;
    M.Mem.Clear();
    // Releases any pending console or serial wait and closes the serial port.
    AbortConsoleFunctions(M);
    if (TConsoleWindow* c = M.Console) {
        c->VGABox().SetShowCursor(false);
        c->EnableRefresh(true);
    }
}

void InstallIntrinsicHooks()
{
    RuntimeLibraryHooks h;
    // The runtime reaches this library only through these hooks.
    h.initializeLibrary = [](Machine& M, TConsoleWindow* c) { InitializeIntrinsics(M, c); };
    h.initializeDevices = [](Machine& M) { InitializeConsole(M); };
    h.finalizeLibrary = [](Machine& M) { FinalizeIntrinsics(M); };
    h.callIntrinsic = [](Machine& M, int n) { CallIntrinsicInline(M, n); };
    h.abortConsoleWaits = [](Machine& M) { AbortConsoleFunctions(M); };
    h.directIntrinsic = IntrinsicRunsByPath;
    h.pointDirect = PointDirect;
    h.outputDirect = OutputDirect;
    setRuntimeLibraryHooks(std::move(h));
}

LibraryState& CreateLibraryState(Machine& M)
{
    // Replaces any earlier state; the downcast relies on M.Library holding the LibraryState just
    // created.
    M.Library = std::make_unique<LibraryState>();
    return static_cast<LibraryState&>(*M.Library);
}

LibraryHostHooks& libraryHostHooks()
{
    // One set of host hooks is shared by every machine in the process.
    static LibraryHostHooks hooks;
    return hooks;
}

} // namespace atov
