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
#include <utility>

#include "platform/DosPath.h"
#include "platform/EventPump.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"

namespace atov {

// ---------------------------------------------------------------- stack

void Machine::SetStackSize(std::int32_t Size)
{
    if (Size < StackPtr)
        Size = StackPtr;
    if (Size < 1)
        Size = 1;
    Stack.resize(static_cast<std::size_t>(Size));
    Stack.shrink_to_fit();
    StackSize = Size;
}

bool Machine::GrowStack()
{
    std::int64_t n = std::int64_t{StackSize} + StackSize / 2;
    if (n <= StackSize)
        n = StackSize + 1;
    if (n > MaxStackSize)
        n = MaxStackSize;
    if (n > StackSize) {
        try {
            Stack.resize(static_cast<std::size_t>(n));
            StackSize = static_cast<std::int32_t>(n);
        } catch (const std::bad_alloc&) {
        }
    }
    if (StackPtr >= StackSize) {
        RunError("Stack Overflow", ieStackHeap);
        return false;
    }
    return true;
}

std::int32_t Machine::StackUnderflow()
{
    RunError("Stack Underflow", ieStackHeap);
    return 0;
}

std::int32_t Machine::StackOffset(std::int32_t OffSet)
{
    std::int64_t i = std::int64_t{StackPtr} - 1 - OffSet;
    if (OffSet < 0 || i < 0)
        return StackUnderflow();
    return Stack[static_cast<std::size_t>(i)].Item;
}

void Machine::PushDouble(double D)
{
    std::uint64_t u;
    std::memcpy(&u, &D, 8);
    Push(static_cast<std::int32_t>(static_cast<std::uint32_t>(u)));
    Push(static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)));
}

double Machine::PopDouble()
{
    std::uint32_t hi = static_cast<std::uint32_t>(Pop());
    std::uint32_t lo = static_cast<std::uint32_t>(Pop());
    std::uint64_t u = (std::uint64_t{hi} << 32) | lo;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

std::int32_t Machine::PopRealPointer()
{
    Pop();
    return Pop();
}

void GetStackDump(Machine& M, TStackDump& StackDump)
{
    StackDump.clear();
    if (!M.Program || !M.Program->ProgData.Loaded || M.Program->ProgData.Code.empty())
        return;
    TStackItem top;
    top.Address = M.Program->ProgCntr;
    StackDump.push_back(top);
    for (std::int32_t i = M.StackPtr - 1; i >= 0; --i) {
        if (M.Stack[static_cast<std::size_t>(i)].SubCall) {
            TStackItem it;
            it.Address = M.Stack[static_cast<std::size_t>(i)].Item;
            StackDump.push_back(it);
        }
    }
}

// ---------------------------------------------------------------- errors

void Machine::RunError(const std::string& Descript, int Num)
{
    ErrorNum = static_cast<std::uint8_t>(Num);
    if (ErrorTrapped(Num))
        throw TrappableError(Num, Descript);
}

bool Machine::HandleFloatErrors()
{
    int f = std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
    if (f == 0)
        return false;
    CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
    if (f & FE_DIVBYZERO)
        RunError("Real Div by Zero", ieRealDivision);
    else if (f & FE_OVERFLOW)
        RunError("Real Overflow", ieOverflow);
    else
        RunError("Real Underflow", ieUnderflow);
    return true;
}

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

bool Machine::ReserveMemory(std::int64_t Size)
{
    if (Store.ReserveMemory(Size))
        return true;
    RunError("Reserve Exceeds Memory", ieMemory);
    return false;
}

// ---------------------------------------------------------------- run state

void GlobalInitialize(Machine& M, TConsoleWindow* Console)
{
    M.ReRunFlag = false;
    M.CloseOnTerminate = false;
    M.Console = Console;
    M.StackPtr = 0;
    M.SetStackSize(InitialStackSize);
}

// ---------------------------------------------------------------- command line

void SetCommandLine(Machine& M, std::vector<std::string> args) { M.ComArgs = std::move(args); }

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

namespace redir {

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
    int pendingErr = 0; // a failed write of flushQuietly, raised by the next flush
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
        int err = flushBuffer();
        if (err == 0)
            err = std::exchange(pendingErr, 0);
        if (err != 0)
            raiseWriteError(err);
    }
    // Where nothing may be thrown: the failure waits for the next flush.
    void flushQuietly() noexcept
    {
        try {
            if (const int err = flushBuffer(); err != 0 && pendingErr == 0)
                pendingErr = err;
        } catch (...) {
            // (no memory for a conversion: the next flush tries again)
        }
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
                buffer = std::make_unique_for_overwrite<char[]>(Capacity);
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
        int err = active ? flushBuffer() : 0;
        if (err == 0)
            err = pendingErr;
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

} // namespace redir

struct TRedirection {
    redir::InStream In;
    redir::OutStream Out;
};

// The machine is built and destroyed here, where its redirection streams are
// complete.
Machine::Machine()
    : Redir(std::make_unique<TRedirection>())
{
}

Machine::~Machine()
{
    // The run has ended long before; a last write error has nobody to go to.
    try {
        Redir->In.close();
        Redir->Out.close();
    } catch (...) {
    }
}

namespace {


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

void HandleDOSMode(Machine& M)
{
    if (M.AlwaysRedirectStdHandles || isFileOrPipe(1)) {
        M.Redir->Out.active = true;
        M.Redir->Out.fd = 1;
        // A reader of a pipe or terminal may be waiting for each line; a
        // regular file, or a device nobody reads from (the null device),
        // gets whole buffers (and everything at each time slice, before
        // input is read and at the end of the run), and so does a pipe when
        // the host flushes before every wait.
        struct stat st;
        const bool known = ::fstat(1, &st) == 0;
        M.Redir->Out.lineFlush =
            !(known && (S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && !::isatty(1)) ||
                        (S_ISFIFO(st.st_mode) && M.PipeTakesBuffers)));
        M.Redir->Out.utf8 = M.StdOutputUtf8;
    }
    if (M.AlwaysRedirectStdHandles || isFileOrPipe(0)) {
        M.Redir->In.active = true;
        M.Redir->In.fd = 0;
        M.Redir->In.utf8 = M.StdInputUtf8;
        struct stat st;
        if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode))
            ::lseek(0, 0, SEEK_SET);
    }
}

void HandleWindowsMode(Machine& M)
{
    TRedirArray ra;
    ParseCommandline(M.ComArgs, ra);
    const TRedirInfo* out = nullptr;
    const TRedirInfo* in = nullptr;
    for (auto it = ra.rbegin(); it != ra.rend(); ++it) {
        if (!out && (it->Cmd == rdOutput || it->Cmd == rdAppend))
            out = &*it;
        if (!in && it->Cmd == rdInput)
            in = &*it;
    }
    if (in) {
        std::string name = hostFileNameIn(M.Folder, in->Target);
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            openFailed(in->Target, errno);
        M.Redir->In.active = true;
        M.Redir->In.fd = fd;
        M.Redir->In.ownsFd = true;
        while (M.Redir->In.fill()) {
        }
        ::close(fd);
        M.Redir->In.fd = -1;
        M.Redir->In.ownsFd = false;
    }
    if (out) {
        std::string name = hostFileNameIn(M.Folder, out->Target);
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (out->Cmd == rdAppend ? O_APPEND : O_TRUNC);
        int fd = ::open(name.c_str(), flags, 0666);
        if (fd < 0)
            openFailed(out->Target, errno);
        M.Redir->Out.active = true;
        M.Redir->Out.fd = fd;
        M.Redir->Out.ownsFd = true;
    }
}

} // namespace

void InitalizeRedirection(Machine& M)
{
    FinalizeRedirection(M);
    if (M.RunFromDOS)
        HandleDOSMode(M);
    else
        HandleWindowsMode(M);
}

void FinalizeRedirection(Machine& M)
{
    M.Redir->In.close();
    M.Redir->Out.close();
}

bool InputRedirected(Machine& M) { return M.Redir->In.active; }
bool OutputRedirected(Machine& M) { return M.Redir->Out.active; }

void ResetRedirection(Machine& M)
{
    if (M.Redir->In.active)
        M.Redir->In.pos = 0;
}

bool GetRedirectInput(Machine& M, std::uint8_t& C)
{
    if (!M.Redir->In.active)
        return false;
    if (M.Redir->Out.active)
        M.Redir->Out.flush();
    if (M.Redir->In.pos >= M.Redir->In.data.size() && !M.Redir->In.fill() && M.Redir->In.data.empty())
        return false; // an empty stream counts as not redirected
    if (M.Redir->In.pos < M.Redir->In.data.size())
        C = static_cast<std::uint8_t>(M.Redir->In.data[M.Redir->In.pos++]);
    else
        C = 26;
    return true;
}

bool RedirectOutput(Machine& M, std::uint8_t C)
{
    if (!M.Redir->Out.active)
        return false;
    char c = static_cast<char>(C);
    M.Redir->Out.write(&c, 1);
    return true;
}

// The stream is named once: the bytes a write copies could alias the
// machine's pointer to it, which would otherwise be read again after each.
bool RedirectString(Machine& M, std::string_view S)
{
    redir::OutStream& Out = M.Redir->Out;
    if (!Out.active)
        return false;
    Out.write(S.data(), S.size());
    return true;
}

bool RedirectString(Machine& M, std::string_view S, char Tail)
{
    redir::OutStream& Out = M.Redir->Out;
    if (!Out.active)
        return false;
    Out.write(S.data(), S.size());
    Out.write(&Tail, 1);
    return true;
}

bool RedirectFits(Machine& M, std::size_t n)
{
    const redir::OutStream& Out = M.Redir->Out;
    return Out.active && Out.used + n < Out.room;
}

void FlushRedirection(Machine& M)
{
    if (M.Redir->Out.active)
        M.Redir->Out.flush();
}

void FlushRedirectionQuietly(Machine& M) noexcept
{
    if (M.Redir && M.Redir->Out.active)
        M.Redir->Out.flushQuietly();
}

bool FileRewind(std::int32_t Handle)
{
    if (Handle < 0)
        return false;
    return ::lseek(Handle, 0, SEEK_SET) == 0;
}

} // namespace atov
