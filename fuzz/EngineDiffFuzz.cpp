// Fuzz target: the fast engine, threaded and with native code, against the
// reference engine on the same loaded code, under an instruction budget. Any
// difference in what a run leaves (output of the test intrinsics, image, stack, display, error and
// its position, instruction count, the screen) aborts. The intrinsics that
// native code runs by their own paths (isa/IntrinsicPaths.h: arithmetic on
// reals, Point) are the library's, on a console of their own per run, and so
// are Line, Move, ReadPix, SetVid and SetPalette; the output path is the test
// intrinsic 8's.
//
// Input starting with CR or ';' is I2L text as the compiler writes it. Any
// other input is a flag byte followed by raw code bytes: flag bit 0 turns
// every error trap off, bit 1 gives the program two segments, bit 2 a small
// stack limit.
//
// Then the same code runs again with traps drawn from a hash of the input:
// code traps at instructions (and at any index), one more set at the first
// stop, and write traps over the globals and anywhere in the image. Every
// stop (where, why, the machine there) and the end must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/ConsoleWindow.h"
#include "isa/IntrinsicPaths.h"
#include "library/ConsoleIntrinsics.h"
#include "library/Intrinsics.h"
#include "platform/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "runtime/tests/EngineRun.h"
#include "runtime/tests/TrapRun.h"

namespace {

using atov::fuzz::BudgetPump;
using atov::fuzz::WrapCode;

std::string gOutput;
bool gDrew = false; // Point was called in this run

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
    case 42: // Line
    case 43: // Move
    case 44: // ReadPix
    case 45: // SetVid
    case 108: // SetPalette
        // What may change the screen or read what points leave, between them.
        gDrew = true;
        IntrinsicProc(n)(M);
        break;
    default:
        if (const TIntrinsicPath* p = IntrinsicPath(n); p && p->Form != TIntrinsicForm::Output) {
            gDrew = gDrew || n == 41;
            IntrinsicProc(n)(M);
            break;
        }
        M.RunError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
    }
}

// The output path for the test intrinsic 8, as callIntrinsic writes it;
// declined for some values (and for the other output intrinsics, which are
// no test intrinsics here), so that native code goes on after a decline too.
int outputDirect(atov::Machine*, std::int32_t n, std::int32_t, std::int32_t arg, std::int32_t)
{
    if (n != 8 || (arg & 7) == 5)
        return 0;
    gOutput += std::to_string(arg) + " ";
    return 1;
}

int pointDirect(atov::Machine* M, std::int32_t x, std::int32_t y, std::int32_t c, atov::TPointTarget* t)
{
    gDrew = true;
    return atov::PointDirect(M, x, y, c, t);
}

// The screen's size, pixels, pen position and line style.
std::uint64_t screenHash(atov::TConsoleWindow& console)
{
    atov::TVGAWindow& s = console.VGABox();
    const atov::PixelBuffer& px = s.Pixels();
    std::uint64_t h = static_cast<std::uint64_t>(px.width()) * 1000003u + static_cast<std::uint64_t>(px.height());
    for (int y = 0; y < px.height(); ++y)
        for (int x = 0; x < px.width(); ++x)
            h = (h ^ px.row(y)[x]) * 0x100000001B3ull;
    h = (h ^ static_cast<std::uint32_t>(s.Canvas().PenPos.X)) * 0x100000001B3ull;
    h = (h ^ (s.LineStyle.Dotted ? 1u : 0u) ^ static_cast<std::uint32_t>(s.LineStyle.Mode) << 1) * 0x100000001B3ull;
    for (int run : s.LineStyle.Pattern)
        h = (h ^ static_cast<std::uint32_t>(run)) * 0x100000001B3ull;
    return (h ^ static_cast<std::uint32_t>(s.Canvas().PenPos.Y)) * 0x100000001B3ull;
}

// A small generator for the traps, seeded by the input.
struct Draw {
    std::uint64_t s;
    std::uint32_t next(std::uint32_t n)
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return n ? static_cast<std::uint32_t>((s >> 33) % n) : 0;
    }
};

atov::test::TrapPlan drawTraps(const std::uint8_t* data, std::size_t size, const std::string& source)
{
    using namespace atov;
    test::TrapPlan plan;
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    Draw d{h};
    Machine m;
    m.MaxLoadSize = std::size_t{1} << 20;
    try {
        if (!LoadI2LCode(m, source, m.Store.ProgData))
            return plan;
        SetProgramCode(m, m.Store);
    } catch (...) {
        return plan;
    }
    const std::vector<std::uint32_t> starts = test::InstructionStarts(source);
    const std::uint32_t imageSize = static_cast<std::uint32_t>(m.Store.ProgData.Code.size());
    const std::uint32_t globals = static_cast<std::uint32_t>(m.Store.HeapLow);
    if (!starts.empty()) {
        for (std::uint32_t k = d.next(6); k > 0; --k)
            plan.code.insert(starts[d.next(static_cast<std::uint32_t>(starts.size()))]);
        plan.codeLater.insert(starts[d.next(static_cast<std::uint32_t>(starts.size()))]);
    }
    if (d.next(4) == 0 && m.Store.LocalLow > 0)
        plan.code.insert(d.next(static_cast<std::uint32_t>(m.Store.LocalLow)));
    for (std::uint32_t k = d.next(3); k > 0; --k) {
        const std::uint32_t lo = d.next(2) ? globals + d.next(64) : d.next(imageSize);
        const std::uint32_t hi = lo + 1 + d.next(8);
        if (hi <= imageSize)
            plan.writes.emplace_back(lo, hi);
    }
    plan.maxStops = 60;
    return plan;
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
        h.directIntrinsic = IntrinsicRunsByPath;
        h.pointDirect = pointDirect;
        h.outputDirect = outputDirect;
        setRuntimeLibraryHooks(h);
        return true;
    }();
    (void)once;
    Machine M; // the three engines run on it in turn
    M.MaxLoadSize = std::size_t{1} << 20;
    M.Store.MaxImageSize = std::size_t{8} << 20;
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
    std::uint64_t screen[3]{};
    // A console (slow to make) only for code that may call Point (CML 41;
    // in the text, its hex digits): elsewhere Point fails alike everywhere.
    const bool draws = text ? source.find("0C29") != std::string::npos
                            : std::string(reinterpret_cast<const char*>(data), size).find("\x0C\x29") !=
                                  std::string::npos;
    for (int e = 0; e < 3; ++e) {
        BudgetPump pump(10);
        ScopedPump scoped(pump);
        std::optional<TConsoleWindow> console;
        if (draws)
            console.emplace();
        gOutput.clear();
        gDrew = false;
        out[e] = test::RunOnEngine(M, engines[e], source, setup, 100, console ? &*console : nullptr);
        output[e] = gOutput;
        if (gDrew && console) // a screen nothing was drawn on is not read
            screen[e] = screenHash(*console);
        M.Console = nullptr;
    }
    for (int e = 1; e < 3; ++e) {
        if (out[0] == out[e] && output[0] == output[e] && screen[0] == screen[e])
            continue;
        std::fprintf(stderr, "engines differ (%s)\nreference: %s\nfast:      %s\noutput: '%s' / '%s'%s\n",
                     e == 1 ? "threaded" : "native", out[0].describe().c_str(), out[e].describe().c_str(),
                     output[0].c_str(), output[e].c_str(), screen[0] == screen[e] ? "" : "\nthe screens differ");
        if (std::FILE* f = std::fopen("engine-diff-failure.bin", "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            std::fprintf(stderr, "input written to engine-diff-failure.bin\n");
        }
        std::abort();
    }

    const test::TrapPlan plan = drawTraps(data, size, source);
    if (plan.code.empty() && plan.writes.empty() && plan.codeLater.empty())
        return 0;
    test::TrapRunResult traps[3];
    for (int e = 0; e < 3; ++e) {
        BudgetPump pump(10);
        ScopedPump scoped(pump);
        gOutput.clear();
        traps[e] = test::RunWithTraps(M, engines[e], source, plan, setup);
        output[e] = gOutput;
    }
    for (int e = 1; e < 3; ++e) {
        const test::TrapRunResult& a = traps[0];
        const test::TrapRunResult& b = traps[e];
        if (a.stops == b.stops && a.end == b.end && output[0] == output[e])
            continue;
        std::fprintf(stderr, "engines differ at traps (%s): %zu / %zu stops\n", e == 1 ? "threaded" : "native",
                     a.stops.size(), b.stops.size());
        for (std::size_t i = 0; i < a.stops.size() || i < b.stops.size(); ++i) {
            const std::string x = i < a.stops.size() ? a.stops[i].describe() : "-";
            const std::string y = i < b.stops.size() ? b.stops[i].describe() : "-";
            if (x != y) {
                std::fprintf(stderr, "stop %zu\nreference: %s\nfast:      %s\n", i, x.c_str(), y.c_str());
                break;
            }
        }
        std::fprintf(stderr, "end\nreference: %s\nfast:      %s\n", a.end.describe().c_str(), b.end.describe().c_str());
        if (std::FILE* f = std::fopen("engine-diff-failure.bin", "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            std::fprintf(stderr, "input written to engine-diff-failure.bin\n");
        }
        std::abort();
    }
    return 0;
}
