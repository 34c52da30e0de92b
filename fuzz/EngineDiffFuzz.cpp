// Fuzz target: the fast engine, threaded and with native code, against the
// reference engine on the same loaded code, under an instruction budget. Any
// difference in what a run leaves (output of the test intrinsics, image, stack, display, error and
// its position, instruction count) aborts.
//
// Input starting with CR or ';' is I2L text as the compiler writes it. Any
// other input is a flag byte followed by raw code bytes: flag bit 0 turns
// every error trap off, bit 1 gives the program two segments, bit 2 a small
// stack limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "runtime/tests/EngineRun.h"

namespace {

using atov::fuzz::BudgetPump;
using atov::fuzz::WrapCode;

std::string gOutput;

// A few intrinsics that reach what real ones do: output, the trap mask and
// the error number, and a write into the image (possibly into the code).
void callIntrinsic(atov::Machine& M, int n)
{
    using namespace atov;
    switch (n) {
    case 8:
        gOutput += std::to_string(M.Pop()) + " ";
        M.Pop();
        break;
    case 17:
        M.Traps = M.Pop();
        break;
    case 22:
        M.Push(M.ErrorNum);
        M.ErrorNum = 0;
        break;
    case 30: {
        const std::int32_t v = M.Pop();
        M.Program->SetDataWord(M.Pop(), v);
        break;
    }
    default:
        M.RunError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    if (size == 0)
        return 0;
    static bool once = [] {
        RuntimeLibraryHooks h;
        h.callIntrinsic = callIntrinsic;
        setRuntimeLibraryHooks(h);
        TI2LDataBlock::MaxImageSize = std::size_t{8} << 20;
        return true;
    }();
    (void)once;
    Machine M; // the three engines run on it in turn
    M.MaxLoadSize = std::size_t{1} << 20;
    M.TimeSlice = 5000;

    const bool text = data[0] == '\r' || data[0] == ';';
    const std::uint8_t flags = text ? 0 : data[0];
    const std::string source =
        text ? std::string(reinterpret_cast<const char*>(data), size) : WrapCode(data + 1, size - 1);
    auto setup = [&M, flags] {
        M.Store.FHeapLimit = M.Store.HeapLow + (1 << 20);
        if (flags & 1)
            M.Traps = 0;
        if (flags & 2) {
            M.Mem.Allocate(64);
            M.Mem.Allocate(16);
        }
    };
    M.MaxStackSize = (flags & 4) ? 8192 + 64 : 1 << 16;

    const TEngine engines[3] = {TEngine::Reference, TEngine::Threaded, TEngine::Fast};
    test::EngineOutcome out[3];
    std::string output[3];
    for (int e = 0; e < 3; ++e) {
        BudgetPump pump(10);
        ScopedPump scoped(pump);
        gOutput.clear();
        out[e] = test::RunOnEngine(M, engines[e], source, setup, 100);
        output[e] = gOutput;
    }
    for (int e = 1; e < 3; ++e) {
        if (out[0] == out[e] && output[0] == output[e])
            continue;
        std::fprintf(stderr, "engines differ (%s)\nreference: %s\nfast:      %s\noutput: '%s' / '%s'\n",
                     e == 1 ? "threaded" : "native", out[0].describe().c_str(), out[e].describe().c_str(),
                     output[0].c_str(), output[e].c_str());
        if (std::FILE* f = std::fopen("engine-diff-failure.bin", "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            std::fprintf(stderr, "input written to engine-diff-failure.bin\n");
        }
        std::abort();
    }
    return 0;
}
