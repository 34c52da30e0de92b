// The compiler's entry point.
#include "compiler/CompilerState.h"

namespace atov {

using namespace compiler;

namespace {
bool gStopped = false;
}

bool LastCompileStopped() { return gStopped; }

std::int32_t DoTOVCompile(const std::string& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    return DoTOVCompile(std::string(Source), InternalIncludes, I2LCode, Handler, CompileEvent);
}

namespace {

// The code text goes to Sink in pieces of this size when there is one.
constexpr std::size_t kCodeChunk = 64 * 1024;

// Compiles; the code text is left in I2LCode, or handed to Sink.
std::int32_t Compile(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                     std::string* I2LCode, const TCodeSink* Sink, const TMessageHandler& Handler,
                     const TCompileEvent& CompileEvent)
{
    // A fresh state for every compile: nothing survives from the last one.
    CS = TCompState{};
    CS.MessageHandler = Handler;
    CS.CompileEvent = CompileEvent;
    if (I2LCode) I2LCode->clear();
    gStopped = false;
    ClearUserTypes();
    ClearIntrinsicTable();
    ClearSource();
    CS.LEVEL = 0;
    if (Sink && *Sink) {
        CS.CodeSink = *Sink;
        CS.CodeChunk = kCodeChunk;
        CS.I2LText.reserve(kCodeChunk + 256);
    } else {
        // The code text takes a little under three characters per source
        // character; pages reserved and never written cost nothing.
        CS.I2LText.reserve(Source.size() * 3 + 4096);
    }
    CS.SourceArray.reserve(InternalIncludes.size() + 8);
    AddSource(std::move(Source), "Main", stMain);
    CS.SourceArray.back().PCArray.reserve(CS.SourceArray.back().Text.size() / 2);
    CS.ProcedureName = "Main";
    for (const TInternalInclude& inc : InternalIncludes) CS.InternalTitles.push_back(inc.Title);

    try {
        if (CompileEvent) CompileEvent(etCompileStart, "Main");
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
            CS.CurrentSource = static_cast<int>(first);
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
        AddSymbolSpace("Main", 0, 0, SymbolCount(), 0, CS.I2LPC);
        if (CompileEvent) CompileEvent(etCompileEnd, CS.ProcedureName);
    } catch (const CompileAbort&) {
        CS.Stopped = true;
    } catch (...) {
        // out of memory, or a handler that threw: the compile is abandoned
        CS.Stopped = true;
        CS.IgnoreI2L = true;
    }
    gStopped = CS.Stopped;
    try {
        if (CS.ERRCNT > 0 || CS.Stopped) {
            DisplayMessage("Fatal Error(s) - No Code Generated");
            DisplayMessage("Errors Detected: " + std::to_string(CS.ERRCNT));
            CS.I2LText.clear();
        } else {
            DisplayMessage("Sucessful Compile - Program Length:  " + std::to_string(CS.I2LPC + 1));
            if (CS.CodeSink) {
                if (!CS.I2LText.empty()) CS.CodeSink(CS.I2LText);
            } else if (I2LCode) {
                *I2LCode = std::move(CS.I2LText);
            }
            CS.I2LText.clear();
        }
    } catch (...) {
        // a handler that throws on an information line loses only that line
    }
    CS.MessageHandler = nullptr;
    CS.CompileEvent = nullptr;
    CS.CodeSink = nullptr;
    CS.CodeChunk = SIZE_MAX;
    if (CS.Stopped && CS.ERRCNT == 0) return 1;
    return CS.ERRCNT;
}

} // namespace

std::int32_t DoTOVCompile(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    return Compile(std::move(Source), InternalIncludes, &I2LCode, nullptr, Handler, CompileEvent);
}

std::int32_t DoTOVCompileTo(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                            const TCodeSink& Sink, const TMessageHandler& Handler, const TCompileEvent& CompileEvent)
{
    return Compile(std::move(Source), InternalIncludes, nullptr, &Sink, Handler, CompileEvent);
}

} // namespace atov
