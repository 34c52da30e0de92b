// The compiler's entry points: a request compiled by a compiler object of its
// own, and the single-call forms that keep only the code text.
#include "compiler/Compilation.h"
#include "compiler/CompilerState.h"
#include "platform/DosPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atov {

using namespace compiler;

namespace compiler {

// Resets all per-compile state, compiles the internal includes and then the main text, and returns
// the error count, or 1 when the compile stopped without reporting any error. Image receives the
// code only after an error-free compile with no code writer.
std::int32_t Compiler::Run(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                           ProgramImage& Image, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    // The caller's handlers are installed only for this run and cleared again before returning, so
    // the compiler keeps no reference to them afterwards.
    CS.MessageHandler = Handler;
    CS.CompileEvent = CompileEvent;
    Image.Clear();
    ClearUserTypes();
    ClearIntrinsicTable();
    ClearSource();
    CS.LEVEL = 0;
    // The code takes a little over one byte per source character; pages
    // reserved and never written cost nothing.
    CS.Image.Clear();
    CS.CodeLen = 0;
    // Code handed on in parts needs room for one part (and what a long
    // string or table adds to it before the next instruction).
    const size_t room = CS.CodeWriter ? std::min(Source.size() * 3 / 2, CS.CodePart + (64u << 10))
                                      : Source.size() * 3 / 2;
    // With a writer, room is at most one part plus 64 KiB; without one it is 1.5 bytes per source
    // character. For example, a 10,000-character source with no writer reserves 15,000 + 4096
    // bytes and 15000/16 + 64 = 1001 records.
    CS.Image.Bytes.reserve(room + 4096);
    CS.Image.Records.reserve(room / 16 + 64);
    CS.SourceArray.reserve(InternalIncludes.size() + 8);
    AddSource(std::move(Source), "Main", stMain);
    // The main text's PC array is sized at half its length, only when line maps are on.
    if (CS.LineMaps) CS.SourceArray.back().PCArray.reserve(CS.SourceArray.back().Text.size() / 2);
    CS.ProcedureName = "Main";
    for (const TInternalInclude& inc : InternalIncludes) CS.InternalTitles.push_back(inc.Title);

    try {
        SaveReader();
        if (CompileEvent) CompileEvent(etCompileStart, "Main", CS);
        ClearSymbols();
        if (!InternalIncludes.empty()) {
            // Includes are read at level -1; the main procedure later starts from this level.
            CS.LEVEL = -1;
            size_t first = CS.SourceArray.size();
            for (const TInternalInclude& inc : InternalIncludes) {
                std::string text = inc.FileStr;
                AddSource(text, inc.Title, stInclude);
            }
            // Read them in list order, then the main text.
            CS.FileStack.push_back(0);
            // The stack gets 0 (main) first, then the include indexes from the last down to
            // first+1, and reading starts at first. With main at 0 and includes at 1, 2 and 3, the
            // stack is [0, 3, 2], so taking from the back reads 1, 2, 3, then main.
            for (size_t k = CS.SourceArray.size() - 1; k > first; --k) CS.FileStack.push_back(static_cast<int>(k));
            SwitchSource(static_cast<int>(first));
        }
        // GETCH loads the first character and RATOM the first token; every parser routine expects
        // both to be present.
        GETCH();
        RATOM();
        CS.OPTPROC = false;
        DoProcedure(-1);
        CHKUSE(0);
        // After the main procedure, any token other than ';' or end of file gets error 61 and is
        // compiled as another procedure. If that consumed no token, one token is skipped, so the
        // loop always moves forward.
        for (;;) {
            while (IsSym(';')) RATOM();
            if (IsEOF()) break;
            ErrorAtToken(61);
            std::uint64_t before = CS.TokenCount;
            CS.OPTPROC = false;
            DoProcedure(-1);
            if (CS.TokenCount == before) RATOM();
        }
        EmitEnd();
        // Code still held when the compile ends is handed to the sink before the writer is
        // finished; both steps are skipped once IgnoreI2L is set.
        if (CS.CodeWriter && !CS.IgnoreI2L) {
            HandOverCode();
            CS.CodeWriter->finish();
        }
        if (CS.SymbolDump) AddSymbolSpace("Main", 0, 0, SymbolCount(), 0, CS.I2LPC);
        SaveReader();
        if (CompileEvent) CompileEvent(etCompileEnd, CS.ProcedureName, CS);
    } catch (const CompileAbort&) {
        CS.Stopped = true;
        if (CS.DumpOnStop) {
            try {
                AddSymbolSpace("Main", 0, 0, SymbolCount(), 0, CS.I2LPC);
            } catch (...) {
            }
        }
    } catch (...) {
        // out of memory, or a handler that threw: the compile is abandoned
        CS.Stopped = true;
        CS.IgnoreI2L = true;
    }
    SaveReader();
    try {
        if (CS.ERRCNT > 0 || CS.Stopped) {
            DisplayMessage("Fatal Error(s) - No Code Generated");
            DisplayMessage("Errors Detected: " + std::to_string(CS.ERRCNT));
        } else {
            // The length reported is one more than I2LPC.
            DisplayMessage("Sucessful Compile - Program Length:  " + std::to_string(CS.I2LPC + 1));
            // Streamed code already went to the sink, so only an unstreamed image is trimmed by
            // CloseImage to CodeLen bytes and moved out.
            if (!CS.CodeWriter) {
                CloseImage();
                Image = std::move(CS.Image);
            }
        }
    } catch (...) {
        // a handler that throws on an information line loses only that line
    }
    CS.MessageHandler = nullptr;
    CS.CompileEvent = nullptr;
    CS.Image.Clear();
    // A compile that stopped without reporting any error still returns 1, so a caller testing for
    // zero sees it failed.
    if (CS.Stopped && CS.ERRCNT == 0) return 1;
    return CS.ERRCNT;
}

} // namespace compiler

namespace {

// Asks for the pages of a large buffer about to be written all at once: one
// call instead of a fault per page.
void prefault(char* p, size_t n)
{
#if defined(MADV_POPULATE_WRITE)
    const std::uintptr_t page = 4096;
    // The region is trimmed inward to whole pages. For p = 0x1000 and n = 100000, from = 0x1000
    // and to = 0x19000: that is 24 pages, more than 16, so they are populated in one call.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
    if (to > from + 16 * page) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

// Reads a whole file; false when it is not a readable regular file (or it
// changed its size while read).
bool readWhole(const std::string& host, std::string& text)
{
    struct stat st;
    // Only regular files are opened; fstat on the open descriptor then takes the size from the
    // file actually opened, with SIZE_MAX marking failure.
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : SIZE_MAX;
    bool ok = size != SIZE_MAX;
    if (ok) {
        text.reserve(size);
        prefault(text.data(), size);
        text.resize(size);
        size_t got = 0;
        // EINTR is retried; an early end of file or an error stops the loop, and the read succeeds
        // only if exactly size bytes arrived, so a file that shrank is refused.
        while (got < size) {
            const ssize_t n = ::read(fd, text.data() + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == size;
    }
    ::close(fd);
    return ok;
}

} // namespace

// Reads the file named by the request, or takes its Source, then runs a fresh compiler configured
// from the request and collects the messages, errors, image and code map.
Compilation Compile(CompileRequest Request)
{
    Compilation out;
    std::string text;
    std::string base = Request.BaseFolder;
    if (!Request.File.empty()) {
        const std::string host = hostFileName(Request.File);
        if (!readWhole(host, text)) {
            out.Readable = false;
            return out;
        }
        // With no base folder given, the folder of the file's absolute host path is used.
        if (base.empty()) {
            std::filesystem::path folder = std::filesystem::absolute(host).parent_path();
            base = folder.string();
        }
    } else {
        text = std::move(Request.Source);
    }
    auto c = std::make_unique<compiler::Compiler>();
    c->CS.BaseFolder = base;
    c->CS.IncludeFolders = Request.IncludeFolders;
    c->CS.Cancel = Request.Cancel;
    c->CS.DumpOnStop = Request.SymbolsOnStop;
    // The sink is attached before Run, which sizes its reserve by whether a writer exists.
    if (Request.CodeSink) c->StreamCode(Request.CodeSink, Request.CodePart);
    c->CS.LineMaps = c->CS.SymbolDump = Request.Maps;
    // Enabled path-type libraries add their folders, converted to host form, after the request's
    // include folders.
    for (const TLibEntry& lib : Request.Libraries)
        if (lib.Info.Enabled && lib.Info.LibType == ltPath) c->CS.IncludeFolders.push_back(dosToHost(lib.Path));
    const std::vector<int>& hidden = Request.HiddenWarnings;
    const TMessageHandler& user = Request.Handler;
    // Warnings whose numbers are listed as hidden are neither recorded nor passed on. Every other
    // message is stored in out.Messages before the user's handler sees it. The lambda captures
    // locals by reference, which is valid because Run finishes before Compile returns.
    TMessageHandler handler = [&](TMessageInfo& m, bool& cont) {
        if (m.MessageType == xmWarning && std::find(hidden.begin(), hidden.end(), m.ErrorNumber) != hidden.end())
            return;
        out.Messages.push_back(m);
        if (user) user(m, cont);
    };
    out.Errors = c->Run(std::move(text), Request.InternalIncludes, out.Image, handler, Request.Event);
    out.Stopped = c->CS.Stopped;
    // Only the CodeMap part of the compiler state is moved into the result.
    out.Map = std::move(static_cast<CodeMap&>(c->CS));
    return out;
}

// ---- the single-call forms

namespace {
std::int32_t compileText(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                         std::string* I2LCode, const TCodeSink* Sink, const TMessageHandler& Handler,
                         const TCompileEvent& CompileEvent)
{
    auto c = std::make_unique<compiler::Compiler>();
    ProgramImage image;
    // A sink that is empty is treated as no sink.
    if (Sink && *Sink) c->StreamCode(*Sink);
    const std::int32_t errors = c->Run(std::move(Source), InternalIncludes, image, Handler, CompileEvent);
    // When code was streamed, image was never filled, so this is the text of whatever Run left in
    // it.
    if (I2LCode) *I2LCode = ToI2LText(image);
    return errors;
}
} // namespace

std::int32_t DoTOVCompile(const std::string& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    // The const overload copies the source, because Run consumes its text by move.
    return compileText(std::string(Source), InternalIncludes, &I2LCode, nullptr, Handler, CompileEvent);
}

std::int32_t DoTOVCompile(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    return compileText(std::move(Source), InternalIncludes, &I2LCode, nullptr, Handler, CompileEvent);
}

std::int32_t DoTOVCompileTo(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                            const TCodeSink& Sink, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    return compileText(std::move(Source), InternalIncludes, nullptr, &Sink, Handler, CompileEvent);
}

} // namespace atov
