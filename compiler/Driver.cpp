// The compiler's entry points: a request compiled by a compiler object of its
// own, and the single-call forms that keep only the code text.
#include "compiler/Compilation.h"
#include "compiler/CompilerState.h"
#include "platform/DosPath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace atov {

using namespace compiler;

namespace compiler {

std::int32_t Compiler::Run(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                           ProgramImage& Image, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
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
    CS.Image.Bytes.reserve(room + 4096);
    CS.Image.Records.reserve(room / 16 + 64);
    CS.SourceArray.reserve(InternalIncludes.size() + 8);
    AddSource(std::move(Source), "Main", stMain);
    CS.SourceArray.back().PCArray.reserve(CS.SourceArray.back().Text.size() / 2);
    CS.ProcedureName = "Main";
    for (const TInternalInclude& inc : InternalIncludes) CS.InternalTitles.push_back(inc.Title);

    try {
        SaveReader();
        if (CompileEvent) CompileEvent(etCompileStart, "Main", CS);
        ClearSymbols();
        if (!InternalIncludes.empty()) {
            CS.LEVEL = -1;
            size_t first = CS.SourceArray.size();
            for (const TInternalInclude& inc : InternalIncludes) {
                std::string text = inc.FileStr;
                AddSource(text, inc.Title, stInclude);
            }
            // Read them in list order, then the main text.
            CS.FileStack.push_back(0);
            for (size_t k = CS.SourceArray.size() - 1; k > first; --k) CS.FileStack.push_back(static_cast<int>(k));
            SwitchSource(static_cast<int>(first));
        }
        GETCH();
        RATOM();
        CS.OPTPROC = false;
        DoProcedure(-1);
        CHKUSE(0);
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
        if (CS.CodeWriter && !CS.IgnoreI2L) {
            HandOverCode();
            CS.CodeWriter->finish();
        }
        AddSymbolSpace("Main", 0, 0, SymbolCount(), 0, CS.I2LPC);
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
            DisplayMessage("Sucessful Compile - Program Length:  " + std::to_string(CS.I2LPC + 1));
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
    if (CS.Stopped && CS.ERRCNT == 0) return 1;
    return CS.ERRCNT;
}

} // namespace compiler

namespace {

// Reads a whole file; false when it is not a readable regular file.
bool readWhole(const std::string& host, std::string& text)
{
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(host, ec);
    const std::uintmax_t size = regular ? std::filesystem::file_size(host, ec) : 0;
    std::ifstream in(host, std::ios::binary);
    if (!regular || ec || !in) return false;
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    return !in.bad() && static_cast<std::uintmax_t>(in.gcount()) == size;
}

} // namespace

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
    if (Request.CodeSink) c->StreamCode(Request.CodeSink, Request.CodePart);
    for (const TLibEntry& lib : Request.Libraries)
        if (lib.Info.Enabled && lib.Info.LibType == ltPath) c->CS.IncludeFolders.push_back(dosToHost(lib.Path));
    const std::vector<int>& hidden = Request.HiddenWarnings;
    const TMessageHandler& user = Request.Handler;
    TMessageHandler handler = [&](TMessageInfo& m, bool& cont) {
        if (m.MessageType == xmWarning && std::find(hidden.begin(), hidden.end(), m.ErrorNumber) != hidden.end())
            return;
        out.Messages.push_back(m);
        if (user) user(m, cont);
    };
    out.Errors = c->Run(std::move(text), Request.InternalIncludes, out.Image, handler, Request.Event);
    out.Stopped = c->CS.Stopped;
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
    if (Sink && *Sink) c->StreamCode(*Sink);
    const std::int32_t errors = c->Run(std::move(Source), InternalIncludes, image, Handler, CompileEvent);
    if (I2LCode) *I2LCode = ToI2LText(image);
    return errors;
}
} // namespace

std::int32_t DoTOVCompile(const std::string& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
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
