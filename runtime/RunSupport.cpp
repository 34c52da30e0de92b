#include "runtime/RunSupport.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DosPath.h"
#include "platform/EventPump.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"

namespace atov {

// ---------------------------------------------------------------- stack

std::vector<TStackInfo> I2LStack;
std::int32_t StackPtr = 0;
std::int32_t StackSize = 0;
std::int32_t MaxStackSize = std::int32_t{1} << 26;

void SetStackSize(std::int32_t Size)
{
    if (Size < StackPtr)
        Size = StackPtr;
    if (Size < 1)
        Size = 1;
    I2LStack.resize(static_cast<std::size_t>(Size));
    I2LStack.shrink_to_fit();
    StackSize = Size;
}

bool GrowStack()
{
    std::int64_t n = std::int64_t{StackSize} + StackSize / 2;
    if (n <= StackSize)
        n = StackSize + 1;
    if (n > MaxStackSize)
        n = MaxStackSize;
    if (n > StackSize) {
        try {
            I2LStack.resize(static_cast<std::size_t>(n));
            StackSize = static_cast<std::int32_t>(n);
        } catch (const std::bad_alloc&) {
        }
    }
    if (StackPtr >= StackSize) {
        HandleI2LError("Stack Overflow", ieStackHeap);
        return false;
    }
    return true;
}

std::int32_t StackUnderflow()
{
    HandleI2LError("Stack Underflow", ieStackHeap);
    return 0;
}

std::int32_t GetStackOffset(std::int32_t OffSet)
{
    std::int64_t i = std::int64_t{StackPtr} - 1 - OffSet;
    if (OffSet < 0 || i < 0)
        return StackUnderflow();
    return I2LStack[static_cast<std::size_t>(i)].Item;
}

void PushDouble(double D)
{
    std::uint64_t u;
    std::memcpy(&u, &D, 8);
    PushStack(static_cast<std::int32_t>(static_cast<std::uint32_t>(u)));
    PushStack(static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)));
}

double PopDouble()
{
    std::uint32_t hi = static_cast<std::uint32_t>(PopStack());
    std::uint32_t lo = static_cast<std::uint32_t>(PopStack());
    std::uint64_t u = (std::uint64_t{hi} << 32) | lo;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

std::int32_t PopRealPointer()
{
    PopStack();
    return PopStack();
}

void GetStackDump(TStackDump& StackDump)
{
    StackDump.clear();
    if (!I2LProgram || !I2LProgram->ProgData.Loaded || I2LProgram->ProgData.Code.empty())
        return;
    TStackItem top;
    top.Address = I2LProgram->ProgCntr;
    StackDump.push_back(top);
    for (std::int32_t i = StackPtr - 1; i >= 0; --i) {
        if (I2LStack[static_cast<std::size_t>(i)].SubCall) {
            TStackItem it;
            it.Address = I2LStack[static_cast<std::size_t>(i)].Item;
            StackDump.push_back(it);
        }
    }
}

// ---------------------------------------------------------------- errors

const std::array<std::int32_t, 16> ErrorMask = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
std::int32_t Traps = 0x7FFF;
std::uint8_t ErrorNum = 0;

bool ErrorTrapped(int Num)
{
    if (Num < 0 || Num > 15)
        return true;
    return (Traps & ErrorMask[static_cast<std::size_t>(Num)]) != 0;
}

void HandleI2LError(const std::string& Descript, int Num)
{
    ErrorNum = static_cast<std::uint8_t>(Num);
    if (ErrorTrapped(Num))
        throw TrappableError(Num, Descript);
}

bool HandleFloatErrors()
{
    int f = std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
    if (f == 0)
        return false;
    CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
    if (f & FE_DIVBYZERO)
        HandleI2LError("Real Div by Zero", ieRealDivision);
    else if (f & FE_OVERFLOW)
        HandleI2LError("Real Overflow", ieOverflow);
    else
        HandleI2LError("Real Underflow", ieUnderflow);
    return true;
}

bool FloatFlagCapture = false;
std::uint16_t CapturedFloatFlags = 0;

std::uint16_t TakeFloatStatus()
{
    std::uint16_t flags = 0;
    const int e = std::fetestexcept(FE_ALL_EXCEPT);
    if (e) {
        if (e & FE_INVALID) flags |= FloatIE;
        if (e & FE_DIVBYZERO) flags |= FloatZE;
        if (e & FE_OVERFLOW) flags |= FloatOE;
        if (e & FE_UNDERFLOW) flags |= FloatUE;
        if (e & FE_INEXACT) flags |= FloatPE;
        std::feclearexcept(FE_ALL_EXCEPT);
    }
#if defined(__x86_64__) || defined(__SSE__)
    // <cfenv> neither reports nor clears the denormal-operand flag.
    const unsigned csr = _mm_getcsr();
    if (csr & 0x0002u) {
        flags |= FloatDE;
        _mm_setcsr(csr & ~0x0002u);
    }
#endif
    return flags;
}

void ClearFloatingPoint()
{
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
}

bool ReserveMemory(std::int64_t Size)
{
    if (ProgramStore.ReserveMemory(Size))
        return true;
    HandleI2LError("Reserve Exceeds Memory", ieMemory);
    return false;
}

// ---------------------------------------------------------------- run state

TConsoleWindow* GlobalConsole = nullptr;
std::int32_t Remainder = 0;
bool ReRunFlag = false;
bool CloseOnTerminate = false;
bool TrapControlC = false;
bool ControlCHit = false;
bool RunFromDOS = false;
std::int32_t INHAND = -1;
std::int32_t OTHAND = -1;
bool UseMSBStrings = true;

void GlobalInitialize(TConsoleWindow* Console)
{
    ReRunFlag = false;
    CloseOnTerminate = false;
    GlobalConsole = Console;
    StackPtr = 0;
    SetStackSize(InitialStackSize);
}

// ---------------------------------------------------------------- command line

std::vector<std::string> ComArgs;

void SetCommandLine(std::vector<std::string> args) { ComArgs = std::move(args); }

void ParseCommandline(const std::vector<std::string>& Args, TRedirArray& RA)
{
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        TRedirInfo info;
        std::size_t len = 1;
        if (a.rfind(">>", 0) == 0) {
            info.Cmd = rdAppend;
            len = 2;
        } else if (!a.empty() && a[0] == '>') {
            info.Cmd = rdOutput;
        } else if (!a.empty() && a[0] == '<') {
            info.Cmd = rdInput;
        } else if (!a.empty() && a[0] == '|') {
            info.Cmd = rdPipe;
        } else {
            continue;
        }
        info.Target = a.substr(len);
        if (info.Target.empty() && i + 1 < Args.size())
            info.Target = Args[++i];
        RA.push_back(std::move(info));
    }
}

// ---------------------------------------------------------------- redirection

bool AlwaysRedirectStdHandles = false;
bool StdOutputUtf8 = false;
bool StdInputUtf8 = false;

namespace {

// Redirected input: everything read so far is kept, so the stream can be
// rewound; a descriptor source is read lazily in chunks.
struct InStream {
    bool active = false;
    int fd = -1;        // -1: all data already in `data`
    bool ownsFd = false;
    bool eof = false;
    bool utf8 = false;    // the source is UTF-8: keep the code page's bytes
    std::string partial;  // utf8: a character cut by the end of a read
    std::string data;
    std::size_t pos = 0;

    // Reads the next chunk. While nothing has arrived (a pipe or a terminal
    // that is slow to write), events are processed every 10 ms, and a stop
    // request or a closing application ends the run: a wait for input never
    // freezes the program's window or outlives a stop.
    bool fill()
    {
        if (fd < 0 || eof)
            return false;
        char buf[4096];
        for (;;) {
            struct pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, 10);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                EventPump& pump = currentPump();
                pump.processEvents();
                if (pump.stopRequested() || pump.applicationClosing())
                    throw StopRequest();
                continue;
            }
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                if (!utf8) {
                    data.append(buf, static_cast<std::size_t>(n));
                    return true;
                }
                partial.append(buf, static_cast<std::size_t>(n));
                const std::size_t whole = utf8WholeLength(partial);
                if (whole == 0)
                    continue;
                data += utf8ToCp437(std::string_view(partial).substr(0, whole));
                partial.erase(0, whole);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            eof = true;
            if (!partial.empty()) {
                data += utf8ToCp437(partial);
                partial.clear();
                return true;
            }
            return false;
        }
    }
    void close()
    {
        if (ownsFd && fd > 2)
            ::close(fd);
        *this = InStream();
    }
};

// Copies n bytes; the short pieces output mostly consists of without a
// library call.
inline void copyBytes(char* d, const char* s, std::size_t n)
{
    if (n > 16) {
        std::memcpy(d, s, n);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

struct OutStream {
    // Output collects in a fixed buffer: appending a few bytes is a copy,
    // and a full buffer goes out in one write.
    static constexpr std::size_t Capacity = 65536;
    bool active = false;
    int fd = -1;
    bool ownsFd = false;
    bool failed = false;
    bool lineFlush = false; // console mode: a reader may be waiting for each line
    bool utf8 = false;      // a UTF-8 terminal: the code page's bytes go out as UTF-8
    std::size_t used = 0;
    // What write may fill without further checks: Capacity once the buffer
    // exists, 0 for a stream that failed or flushes at line ends.
    std::size_t room = 0;
    std::unique_ptr<char[]> buffer;

    // Writes the buffer out; 0, or the errno of the write that failed (the
    // stream then drops everything that follows).
    int flushBuffer()
    {
        int err = 0;
        std::size_t done = 0;
        std::string text;
        const char* out = buffer.get();
        std::size_t size = used;
        if (utf8 && used > 0) {
            text = cp437ToTerminalUtf8(std::string_view(buffer.get(), used));
            out = text.data();
            size = text.size();
        }
        while (!failed && done < size) {
            ssize_t n = ::write(fd, out + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                err = n < 0 ? errno : EIO;
                failed = true;
                room = 0;
            }
        }
        used = 0;
        return err;
    }
    // During a run: a reader that went away (a closed pipe) ends the run
    // silently; any other failed write ends it with an error, so lost output
    // is never reported as success.
    void flush()
    {
        if (const int err = flushBuffer(); err != 0)
            raiseWriteError(err);
    }
    // Appends n bytes; they go out when the buffer is full (console mode:
    // at once when they hold a line end).
    [[gnu::always_inline]] void write(const char* p, std::size_t n)
    {
        if (used + n <= room) [[likely]] {
            copyBytes(buffer.get() + used, p, n);
            used += n;
            if (used == Capacity) [[unlikely]]
                flush();
            return;
        }
        writeSlow(p, n);
    }
    [[gnu::noinline]] void writeSlow(const char* p, std::size_t n)
    {
        if (failed)
            return;
        const bool lineEnd = lineFlush && std::memchr(p, '\n', n);
        while (n > 0 && !failed) {
            if (!buffer) {
                buffer = std::make_unique<char[]>(Capacity);
                room = lineFlush ? 0 : Capacity;
            }
            const std::size_t k = std::min(n, Capacity - used);
            copyBytes(buffer.get() + used, p, k);
            used += k;
            p += k;
            n -= k;
            if (used == Capacity)
                flush();
        }
        if (lineEnd && used > 0)
            flush();
    }
    // At the end of a run: the last write error (but a closed pipe) is
    // still an error; the stream is released first.
    void close()
    {
        const int err = active ? flushBuffer() : 0;
        if (ownsFd && fd > 2)
            ::close(fd);
        *this = OutStream();
        if (err != 0 && err != EPIPE)
            raiseWriteError(err);
    }
    [[noreturn]] static void raiseWriteError(int err)
    {
        if (err == EPIPE)
            throw StopRequest();
        throw FatalRunError(std::string("Unable To Write Redirected Output: ") + std::strerror(err));
    }
};

InStream gIn;
OutStream gOut;

bool isFileOrPipe(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
}

[[noreturn]] void openFailed(const std::string& name, int err)
{
    throw FatalRunError("Unable To Open File: " + name + " (" + std::strerror(err) + ")");
}

void HandleDOSMode()
{
    if (AlwaysRedirectStdHandles || isFileOrPipe(1)) {
        gOut.active = true;
        gOut.fd = 1;
        // A reader of a pipe or terminal may be waiting for each line; a
        // regular file gets whole buffers (and everything at each time slice
        // and at the end of the run).
        struct stat st;
        gOut.lineFlush = !(::fstat(1, &st) == 0 && S_ISREG(st.st_mode));
        gOut.utf8 = StdOutputUtf8;
    }
    if (AlwaysRedirectStdHandles || isFileOrPipe(0)) {
        gIn.active = true;
        gIn.fd = 0;
        gIn.utf8 = StdInputUtf8;
        struct stat st;
        if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode))
            ::lseek(0, 0, SEEK_SET);
    }
}

void HandleWindowsMode()
{
    TRedirArray ra;
    ParseCommandline(ComArgs, ra);
    const TRedirInfo* out = nullptr;
    const TRedirInfo* in = nullptr;
    for (auto it = ra.rbegin(); it != ra.rend(); ++it) {
        if (!out && (it->Cmd == rdOutput || it->Cmd == rdAppend))
            out = &*it;
        if (!in && it->Cmd == rdInput)
            in = &*it;
    }
    if (in) {
        std::string name = hostFileName(in->Target);
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            openFailed(in->Target, errno);
        gIn.active = true;
        gIn.fd = fd;
        gIn.ownsFd = true;
        while (gIn.fill()) {
        }
        ::close(fd);
        gIn.fd = -1;
        gIn.ownsFd = false;
    }
    if (out) {
        std::string name = hostFileName(out->Target);
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (out->Cmd == rdAppend ? O_APPEND : O_TRUNC);
        int fd = ::open(name.c_str(), flags, 0666);
        if (fd < 0)
            openFailed(out->Target, errno);
        gOut.active = true;
        gOut.fd = fd;
        gOut.ownsFd = true;
    }
}

} // namespace

void InitalizeRedirection()
{
    FinalizeRedirection();
    if (RunFromDOS)
        HandleDOSMode();
    else
        HandleWindowsMode();
}

void FinalizeRedirection()
{
    gIn.close();
    gOut.close();
}

bool InputRedirected() { return gIn.active; }
bool OutputRedirected() { return gOut.active; }

void ResetRedirection()
{
    if (gIn.active)
        gIn.pos = 0;
}

bool GetRedirectInput(std::uint8_t& C)
{
    if (!gIn.active)
        return false;
    if (gOut.active)
        gOut.flush();
    if (gIn.pos >= gIn.data.size() && !gIn.fill() && gIn.data.empty())
        return false; // an empty stream counts as not redirected
    if (gIn.pos < gIn.data.size())
        C = static_cast<std::uint8_t>(gIn.data[gIn.pos++]);
    else
        C = 26;
    return true;
}

bool RedirectOutput(std::uint8_t C)
{
    if (!gOut.active)
        return false;
    char c = static_cast<char>(C);
    gOut.write(&c, 1);
    return true;
}

bool RedirectString(std::string_view S)
{
    if (!gOut.active)
        return false;
    gOut.write(S.data(), S.size());
    return true;
}

bool RedirectString(std::string_view S, char Tail)
{
    if (!gOut.active)
        return false;
    gOut.write(S.data(), S.size());
    gOut.write(&Tail, 1);
    return true;
}

void FlushRedirection()
{
    if (gOut.active)
        gOut.flush();
}

bool FileRewind(std::int32_t Handle)
{
    if (Handle < 0)
        return false;
    return ::lseek(Handle, 0, SEEK_SET) == 0;
}

} // namespace atov
