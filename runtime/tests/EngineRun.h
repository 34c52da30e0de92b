#pragma once
// Runs loaded code on one engine and records everything a user or a caller
// can see afterwards, so that the two engines can be compared: the error (or
// none), LastPC, OpCode, the instruction count, the final image, the stack
// with its return-address marks, the display, the heap pointer and the
// remainder. Used by the engine tests and the differential fuzz target.
#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <span>
#include <vector>

#include "platform/Errors.h"
#include "runtime/FastEngine.h"
#include "runtime/Runtime.h"

namespace atov::test {

struct EngineOutcome {
    bool loaded = false;
    std::string error; // "" when the run ended without one
    int errorNumber = 0;
    std::int32_t lastPC = 0;
    std::uint8_t opCode = 0;
    std::uint32_t instructions = 0;
    std::int32_t progCntr = 0;
    std::int32_t heapPtr = 0;
    std::int32_t remainder = 0;
    std::uint8_t errorNum = 0;
    std::uint64_t imageHash = 0;
    std::size_t imageSize = 0;
    std::vector<std::int64_t> stack; // item, or item + 2^32 when marked as a return address
    std::array<std::int32_t, 8> display{};
    bool msbStrings = false; // the string mode
    int breaks = 0; // opcode 117 seen

    bool operator==(const EngineOutcome&) const = default;

    std::string describe() const
    {
        std::ostringstream o;
        o << "error '" << error << "' (" << errorNumber << ") LastPC " << lastPC << " OpCode " << int(opCode)
          << " instructions " << instructions << " ProgCntr " << progCntr << " HeapPtr " << heapPtr << " Remainder "
          << remainder << " ErrorNum " << int(errorNum) << " image " << imageSize << "/" << std::hex << imageHash
          << std::dec << " breaks " << breaks << " stack[" << stack.size() << "]";
        for (std::size_t i = stack.size() > 8 ? stack.size() - 8 : 0; i < stack.size(); ++i)
            o << " " << stack[i];
        o << " display";
        for (auto d : display)
            o << " " << d;
        o << " strings " << (msbStrings ? "msb" : "zero");
        return o.str();
    }
};

inline std::uint64_t HashBytes(std::span<const std::uint8_t> v)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : v)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// Loads `text` into the machine's image (Store), prepares a run, calls
// `afterInit` (to set traps, segments, ...) and runs it with `engine` until
// it ends, stops or fails; opcode 117 continues the run up to `maxBreaks`
// times. The run is finalized afterwards. `runner`, when given, makes each
// engine call instead (with M.EngineChoice set; true: opcode 117).
inline EngineOutcome RunOnEngine(Machine& M, TEngine engine, const std::string& text,
                                 const std::function<void()>& afterInit = {}, int maxBreaks = 100,
                                 TConsoleWindow* console = nullptr,
                                 const std::function<bool(TEngine)>& runner = {})
{
    EngineOutcome o;
    bool initialized = false;
    const std::uint32_t before = M.LoopCount;
    // Run-wide values that a run start leaves as they were: both engines
    // start from the same ones.
    M.Remainder = 0;
    M.ErrorNum = 0;
    M.LastPC = 0;
    M.OpCode = 0;
    M.DimCnt = 0;
    M.StructSize = 0;
    try {
        if (!LoadI2LCode(M, text, M.Store.ProgData))
            return o;
        o.loaded = true;
        SetProgramCode(M, M.Store);
        InitializeInterpreter(M, console);
        initialized = true;
        if (afterInit)
            afterInit();
        for (;;) {
            bool brk;
            if (engine == TEngine::Reference) {
                brk = runner ? runner(engine) : InterpretLoop(M, false);
            } else {
                const TEngine was = M.EngineChoice;
                M.EngineChoice = engine;
                struct Restore {
                    Machine& M;
                    TEngine was;
                    ~Restore() { M.EngineChoice = was; }
                } restore{M, was};
                brk = runner ? runner(engine) : FastInterpretLoop(M);
            }
            if (!brk)
                break;
            if (++o.breaks >= maxBreaks)
                break;
        }
    } catch (const TrappableError& e) {
        o.error = e.what();
        o.errorNumber = e.number();
    } catch (const RunError& e) {
        o.error = e.what();
        o.errorNumber = -1;
    } catch (const StopRequest&) {
        o.error = "(stop request)";
    }
    if (initialized) {
        o.lastPC = M.LastPC;
        o.opCode = M.OpCode;
        o.instructions = M.LoopCount - before;
        o.progCntr = M.Store.ProgCntr;
        o.heapPtr = M.Store.HeapPtr;
        o.remainder = M.Remainder;
        o.errorNum = M.ErrorNum;
        o.imageHash = HashBytes(M.Store.ProgData.Code);
        o.imageSize = M.Store.ProgData.Code.size();
        for (std::int32_t i = 0; i < M.StackPtr; ++i) {
            const TStackInfo& it = M.Stack[static_cast<std::size_t>(i)];
            o.stack.push_back(static_cast<std::uint32_t>(it.Item) + (it.SubCall ? (std::int64_t{1} << 32) : 0));
        }
        o.display = M.Display;
        o.msbStrings = M.UseMSBStrings;
        try {
            FinalizeInterpreter(M);
        } catch (...) {
        }
    }
    M.Store.ReleaseMemory();
    M.Mem.Clear();
    return o;
}

} // namespace atov::test
