// Fuzz target: the compiler on arbitrary source text, with the generated
// intrinsic declarations included as the IDE does. A clean compile must
// produce code text that the loader accepts; that code then runs under an
// instruction budget with no intrinsic library installed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compiler/Compiler.h"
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

    std::string source(reinterpret_cast<const char*>(data), size);
    std::string code;
    std::size_t messages = 0;
    std::int32_t errors = DoTOVCompile(source, decls, code, [&](TMessageInfo& m, bool& cont) {
        if (m.Description.empty() && m.MessageType != xmInfo) std::abort();
        ++messages;
        cont = true;
    });
    if (errors < 0 || messages == 0) std::abort();
    if (errors > 0) {
        if (!code.empty()) std::abort();
        return 0;
    }
    if (code.empty()) std::abort();

    BudgetPump pump(4);
    ScopedPump scoped(pump);
    bool initialized = false;
    try {
        if (!LoadI2LCode(code, ProgramStore.ProgData)) std::abort();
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
