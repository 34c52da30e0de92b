#pragma once
// Native code for the fast engine (x86-64, built when asmjit is available).
//
// The fast engine hands straight-line runs of code ("regions", compiled the
// first time control reaches them) to the code generator and enters the
// native code at the start of any of their blocks. Native code keeps the
// evaluation stack's upper items in registers within a block and works on the
// same machine as the threaded engine: its stack, display, image and heap
// pointer, all reached through the Ctx (a base register), never through
// fixed addresses, so that several machines can run native code at once. It leaves (with everything written back) at
//  - an instruction it does not compile (rare opcodes): the threaded engine
//    continues there (result 0);
//  - any failed check (a memory access outside the image, a store into the
//    code, a stack or time-slice limit at a block's start, a real result that
//    may have raised a status flag, a division by 0 or -1): the instruction
//    that failed has not been started and runs through the reference step
//    (result 1), so errors, LastPC, LoopCount and the event pump are exactly
//    the reference's.
// Stores into the code never happen in native code; the threaded engine drops
// the regions that a store overlaps (Invalidate).
//
// The native code of one translation (its regions and entry table) belongs
// to a State, one per machine; the entry and exit stubs are generated once
// per process (thread-safely) and never change.
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"

namespace atov {
class Machine;
}

namespace atov::jit {

// The state native code runs on; filled by the fast engine before each entry
// and read back after it. Field order is part of the generated code.
struct Ctx {
    TStackInfo* s = nullptr;     // next free stack item (in/out)
    std::int64_t left = 0;       // instructions left in the time slice (in/out)
    std::uint8_t* mem = nullptr; // the image
    void* const* ntab = nullptr; // native entry per code index (or the exit)
    // The display while native code runs (fillJitCtx copies the machine's
    // in, the fast engine copies it back whenever native code leaves or
    // calls an intrinsic).
    std::int32_t D[8]{};
    std::uint32_t rlim1 = 0, rlim4 = 0, rlim8 = 0; // image size - 1, 4, 8: highest readable index
    std::uint32_t wlim1 = 0, wlim4 = 0, wlim8 = 0; // the same less the code size: writable range
    TStackInfo* sb = nullptr;    // stack bottom
    TStackInfo* slim = nullptr;  // stack capacity end
    std::int64_t msize = 0;      // image size
    // The lowest heap pointer an HPI may not reach: the machine's heap
    // limit, or the image's end + 1 (the reference grows the image then).
    std::int64_t heapLimit = 0;
    // in/out; in a register while native code runs (here meanwhile while a
    // loop keeps a variable in that register)
    std::int32_t heapPtr = 0;
    std::uint32_t pc = 0;        // out: where execution continues
    std::uint32_t lcEnd = 0;     // LoopCount + left (in/out)
    void* exit0 = nullptr;
    void* exitRef = nullptr;
    void* exitCall = nullptr;
    // Calls intrinsic n for the CML at pc with the machine written back into
    // this Ctx (s, left, lcEnd, heapPtr), and afterwards fills all of it
    // again from the machine. 0: native code goes on after the CML; 1: it
    // leaves (result 2 of Run): the machine's own registers (StackPtr,
    // LoopCount, ProgCntr, ...) say where and how things go on.
    int (*callIntrinsic)(Ctx* c, std::uint32_t n, std::uint32_t pc) = nullptr;
    std::uint64_t save[2]{};
    Machine* machine = nullptr; // the machine this context runs (for callIntrinsic)
    // The remainder of the last integer division while native code runs
    // (copied in and back with the display).
    std::int32_t remainder = 0;
    // Its registers that native code writes or reads in place (set by Prepare).
    bool* msbStrings = nullptr; // UseMSBStrings
    // out (result 0): the instruction that ran last before native code left
    // for an index it has no entry at.
    std::uint32_t from = 0;
    // While line entries are counted (LineCounts.h): the running line's
    // slot and the entries per slot.
    std::int32_t* lineCur = nullptr;
    std::uint64_t* lineEntries = nullptr;
    // Intrinsics native code may run itself (bit n: intrinsic n runs as its
    // row of isa/IntrinsicPaths.h says); read by Prepare for the compiles
    // that follow.
    std::uint64_t direct[4]{};
    // The console's point routine for the Point path: 1 when it drew the
    // point, 0 when it declines (nothing changed; the general path runs).
    // It may fill pt, which the Point path then writes itself; fillJitCtx
    // clears pt.Ready.
    int (*point)(Machine* m, std::int32_t x, std::int32_t y, std::int32_t c, TPointTarget* t) = nullptr;
    TPointTarget pt;
    // While a loop keeps variables in registers: the image address of each
    // stretch of them, which accesses through computed addresses are
    // checked against.
    std::uint32_t varLo[2]{};
    // The end of the highest of them, when the loop makes frames (a frame
    // starts at or above it).
    std::uint32_t varTop = 0;
    // ARG of k words (k = 1..8) writes at the heap pointer H: allowed when
    // H - code size (as unsigned) is below argEnd[k - 1].
    std::uint32_t argEnd[8]{};
    std::uint32_t mxcsr = 0; // the status flags, read by native code
    // A loop's variables as they were when a run checked by the status
    // flags began, for each one the run writes (put back if the run fails).
    std::uint64_t runSave[4]{};
    // A loop's rows (a word or real read through an array base and an
    // index the loop does not change), read once before its first pass.
    std::uint64_t rowLoad[2]{};
    // The library's output routine for the console output path (see
    // outputDirect in RuntimeHooks.h).
    int (*output)(Machine* m, std::int32_t n, std::int32_t dev, std::int32_t arg, std::int32_t arg2) = nullptr;
};

#if ATOV_JIT
// The native code of one translation.
struct State;
struct StateDeleter {
    void operator()(State* s) const;
};
using StatePtr = std::unique_ptr<State, StateDeleter>;
StatePtr NewState();
// True when native code can be generated and run here.
bool Available();
// A new translation of code [0, end) (end 0: none). Drops all native code.
void Reset(State& st, std::uint32_t end);
// True when pc lies in compiled code (or compiling is off for this run).
bool Covered(State& st, std::uint32_t pc);
// Compiles the code starting at pc (image bytes m) and appends to `starts`
// every index at which native code can be entered. d0: the display entry of
// level 0 now (blocks that find it there reach its variables at fixed
// places; the others take the general way).
void Compile(State& st, const std::uint8_t* m, std::uint32_t pc, std::int32_t d0, std::vector<std::uint32_t>& starts);
// Drops the native code of every region that covers a byte of [lo, hi) and
// appends its entry indexes to `dropped`.
void Invalidate(State& st, std::uint32_t lo, std::uint32_t hi, std::vector<std::uint32_t>& dropped);
// The probe bits per code index (nullptr: none) and whether instructions that
// may store into the image are left to the threaded engine. Regions compiled
// afterwards leave native code before every probed index (and before such
// stores), never spanning one. Reset forgets both.
void SetProbes(State& st, const std::uint8_t* probes, bool storesOut);
// Drops the native code of the region containing index pc (a probe changed
// there) and appends its entry indexes to `dropped`.
void DropAt(State& st, std::uint32_t pc, std::vector<std::uint32_t>& dropped);
// The native entry at pc (nullptr when there is none).
void* Entry(State& st, std::uint32_t pc);
// Native code compiled from now on counts line entries with the slot per
// code index in `slots` (indexes [0, end]; nullptr: no counting). Set after
// Reset, before anything is compiled.
void CountLines(State& st, const std::int32_t* slots);
// Fills the fields of c that do not change within a translation (c.machine
// set first), and takes c.direct and c.point for the compiles that follow.
void Prepare(State& st, Ctx& c);
// Runs native code from `entry`; 0: continue at c.pc, 1: reference step at
// c.pc, 2: an intrinsic call asked to leave (see Ctx::callIntrinsic).
int Run(Ctx& c, void* entry);
#else
struct State {};
using StatePtr = std::unique_ptr<State>;
inline StatePtr NewState() { return std::make_unique<State>(); }
inline bool Available() { return false; }
inline void Reset(State&, std::uint32_t) {}
inline bool Covered(State&, std::uint32_t) { return true; }
inline void Compile(State&, const std::uint8_t*, std::uint32_t, std::int32_t, std::vector<std::uint32_t>&) {}
inline void Invalidate(State&, std::uint32_t, std::uint32_t, std::vector<std::uint32_t>&) {}
inline void CountLines(State&, const std::int32_t*) {}
inline void SetProbes(State&, const std::uint8_t*, bool) {}
inline void DropAt(State&, std::uint32_t, std::vector<std::uint32_t>&) {}
inline void* Entry(State&, std::uint32_t) { return nullptr; }
inline void Prepare(State&, Ctx&) {}
inline int Run(Ctx&, void*) { return 1; }
#endif

} // namespace atov::jit
