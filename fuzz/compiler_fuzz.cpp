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
        TI2LDataBlock::MaxImageSize = std::size_t{8} << 20;
        return true;
    }();
    (void)once;
    Machine M;
    M.MaxLoadSize = std::size_t{1} << 20;
    M.MaxStackSize = 1 << 16;
    M.TimeSlice = 5000;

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
        if (!LoadI2LCode(M, code, M.Store.ProgData)) std::abort();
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
