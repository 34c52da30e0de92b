// Fuzz target: the compiler on arbitrary source text, with the generated
// intrinsic declarations included as the IDE does. A clean compile must
// produce an image that loads to the same code as its text, which reads back
// to the same image; that code then runs under an instruction budget with no
// intrinsic library installed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
        MaxLoadSize = std::size_t{1} << 20;
        TI2LDataBlock::MaxImageSize = std::size_t{8} << 20;
        MaxStackSize = 1 << 16;
        TimeSlice = 5000;
        return true;
    }();
    (void)once;

    CompileRequest request;
    request.Source.assign(reinterpret_cast<const char*>(data), size);
    request.InternalIncludes = decls;
    std::size_t messages = 0;
    request.Handler = [&](TMessageInfo& m, bool& cont) {
        if (m.Description.empty() && m.MessageType != xmInfo) std::abort();
        ++messages;
        cont = true;
    };
    const Compilation c = Compile(std::move(request));
    const std::int32_t errors = c.Errors;
    if (errors < 0 || messages == 0) std::abort();
    if (errors > 0) {
        if (!c.Image.Empty()) std::abort();
        return 0;
    }
    if (c.Image.Empty()) std::abort();
    const std::string code = ToI2LText(c.Image);
    if (!(ParseI2LText(code, MaxLoadSize) == c.Image)) std::abort();

    BudgetPump pump(4);
    ScopedPump scoped(pump);
    bool initialized = false;
    try {
        TI2LProgram fromText;
        const bool textLoads = LoadI2LCode(code, fromText);
        if (!LoadImage(DefaultMachine(), c.Image, ProgramStore.ProgData) || !textLoads ||
            fromText.Code != ProgramStore.ProgData.Code)
            std::abort();
        SetProgramCode(ProgramStore);
        ProgramStore.FHeapLimit = ProgramStore.HeapLow + (1 << 20);
        InitializeInterpreter(nullptr);
        initialized = true;
        for (int i = 0; i < 10 && InterpretLoop(false) && !pump.stopRequested(); ++i) {
        }
    } catch (const RunError&) {
    } catch (const StopRequest&) {
    }
    if (initialized) FinalizeInterpreter();
    ProgramStore.ReleaseMemory();
    MemManager.Clear();
    return 0;
}
