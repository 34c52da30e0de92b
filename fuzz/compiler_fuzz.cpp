// Fuzz target: the compiler on arbitrary source text, with the generated
// intrinsic declarations included as the IDE does. Compiled a second time
// with the code handed on in parts while it is made (as `atov compile`
// writes it), it gives the same messages and text. A clean compile must
// produce an image that loads to the same code as its text, which reads back
// to the same image; that code then runs under an instruction budget with no
// intrinsic library installed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/Compilation.h"
#include "platform/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "library/table/IntrinsicTable.h"

namespace {

using atov::fuzz::BudgetPump;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    static const std::vector<TInternalInclude> decls{{GetCodeDeclaration(true), CodeDeclarationTitle}};
    static bool once = [] {
        setRuntimeLibraryHooks({});
        return true;
    }();
    (void)once;
    Machine M;
    M.MaxLoadSize = std::size_t{1} << 20;
    M.Store.MaxImageSize = std::size_t{8} << 20;
    M.MaxStackSize = 1 << 16;
    M.TimeSlice = 5000;

    CompileRequest request;
    request.Source.assign(reinterpret_cast<const char*>(data), size);
    request.InternalIncludes = decls;
    std::size_t messages = 0;
    request.Handler = [&](TMessageInfo& m, bool& cont) {
        if (m.Description.empty() && m.MessageType != xmInfo) std::abort();
        ++messages;
        cont = true;
    };
    CompileRequest streamed = request;
    const Compilation c = Compile(std::move(request));
    const std::int32_t errors = c.Errors;
    if (errors < 0 || messages == 0) std::abort();

    // The same text compiled with its code handed on in small parts while it
    // is made, and no maps: the same messages, and the pieces make the text.
    std::string pieces;
    streamed.Handler = nullptr;
    streamed.CodeSink = [&pieces](std::string_view piece) { pieces += piece; };
    streamed.CodePart = 1 + size % 61;
    streamed.Maps = false;
    const Compilation s = Compile(std::move(streamed));
    if (s.Errors != errors || s.Messages.size() != c.Messages.size() || !s.Image.Empty()) std::abort();
    for (std::size_t i = 0; i < s.Messages.size(); ++i) {
        const TMessageInfo &a = s.Messages[i], &b = c.Messages[i];
        if (a.Description != b.Description || a.Info.Line != b.Info.Line || a.Info.Column != b.Info.Column ||
            a.Info.Filename != b.Info.Filename)
            std::abort();
    }

    if (errors > 0) {
        if (!c.Image.Empty()) std::abort();
        return 0;
    }
    if (c.Image.Empty()) std::abort();
    const std::string code = ToI2LText(c.Image);
    if (pieces != code) std::abort();
    if (!(ParseI2LText(code, M.MaxLoadSize) == c.Image)) std::abort();

    BudgetPump pump(4);
    ScopedPump scoped(pump);
    bool initialized = false;
    try {
        TI2LProgram fromText;
        const bool textLoads = LoadI2LCode(M, code, fromText);
        if (!LoadImage(M, c.Image, M.Store.ProgData) || !textLoads || fromText.Code != M.Store.ProgData.Code)
            std::abort();
        SetProgramCode(M, M.Store);
        M.Store.FHeapLimit = M.Store.HeapLow + (1 << 20);
        InitializeInterpreter(M, nullptr);
        initialized = true;
        for (int i = 0; i < 10 && InterpretLoop(M, false) && !pump.stopRequested(); ++i) {
        }
    } catch (const RunError&) {
    } catch (const StopRequest&) {
    }
    if (initialized) FinalizeInterpreter(M);
    M.Store.ReleaseMemory();
    M.Mem.Clear();
    return 0;
}
