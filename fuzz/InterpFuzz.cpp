// Fuzz target: the interpreter running loaded code under an instruction
// budget, with no intrinsic library installed.
//
// Input starting with CR or ';' is I2L text as the compiler writes it. Any
// other input is a flag byte followed by raw code bytes, wrapped into a valid
// text: flag bit 0 turns every error trap off (fallback paths), bit 1 gives
// the program two segments to work on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"

namespace {

using atov::fuzz::BudgetPump;
using atov::fuzz::WrapCode;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    if (size == 0)
        return 0;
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

    bool text = data[0] == '\r' || data[0] == ';';
    std::uint8_t flags = text ? 0 : data[0];
    std::string source = text ? std::string(reinterpret_cast<const char*>(data), size) : WrapCode(data + 1, size - 1);

    BudgetPump pump(10); // 10 slices of 5000 instructions
    ScopedPump scoped(pump);
    bool initialized = false;
    try {
        if (!LoadI2LCode(M, source, M.Store.ProgData))
            return 0;
        SetProgramCode(M, M.Store);
        M.Store.FHeapLimit = M.Store.HeapLow + (1 << 20);
        InitializeInterpreter(M, nullptr);
        initialized = true;
        if (flags & 1)
            M.Traps = 0;
        if (flags & 2) {
            M.Mem.Allocate(64);
            M.Mem.Allocate(16);
        }
        // Opcode 117 returns true and may be followed by more code.
        for (int i = 0; i < 100 && InterpretLoop(M, false) && !pump.stopRequested(); ++i) {
        }
    } catch (const RunError&) {
    } catch (const StopRequest&) {
    }
    if (initialized)
        FinalizeInterpreter(M);
    M.Store.ReleaseMemory();
    M.Mem.Clear();
    return 0;
}
