#pragma once
// Probes and traps of the fast engine: what debuggers and profilers ask of
// a run without slowing the code they do not look at.
//
// A probe is a set of bits on an image index of the code (below LocalLow:
// the end instruction and the loaded code; probes elsewhere are kept but
// never act). The fast engine acts on them before it executes the
// instruction there:
//  - ProbeStop: the run stops there (FastInterpretLoop returns false with
//    TrapStop {Code, index}). The machine stands as the reference engine's
//    would before that instruction: ProgCntr, stack, display, heap, image,
//    LoopCount, SliceLeft, and LastPC naming the instruction that ran before.
//    A run started at a stop probe stops at once: the caller runs that
//    instruction on the reference engine first (InterpretLoop(M, true)).
//  - ProbeCount (reserved for line counting): no stop.
// The translation keeps one rule for every probed index: no translated
// entry and no native block spans it (one may start there), and control
// reaches it only where the engine knows the instruction it came from.
// Setting or clearing a probe between runs (or at a stop) drops only the
// translation around that index.
//
// Write traps are byte ranges [lo, hi) of the image. While any is set, the
// fast engine runs every instruction that may store into the image so that
// its writes are seen (through the image's accessors), and stops after one
// that wrote into a range: TrapStop {Write, the writer}, ProgCntr at the
// instruction after it, LastPC the writer. With none set, nothing is checked
// and the translation is the plain one; setting the first range or clearing
// the last drops the translation. Segments (Machine::Mem) cannot be trapped:
// a debugger watching an address there runs the reference engine instead.
#include <cstdint>
#include <utility>
#include <vector>

#include "isa/Opcodes.h"
#include "runtime/Machine.h"

namespace atov {

enum : std::uint8_t {
    ProbeStop = 1,  // stop before the instruction
    ProbeCount = 2, // reserved: count entries into the line starting here
};

// Instructions that may store into the image (the intrinsic call aside:
// it is checked after it returns).
constexpr bool MayStoreImage(std::uint8_t op)
{
    switch (op) {
    case opSTX: case opARG: case opSTD: case opSTT: case opSIRS: case opSIIS: case opSIBS: return true;
    default: return OpcodeInfo(op).Access == vaW4 || OpcodeInfo(op).Access == vaW8;
    }
}

// Sets the probe bits at image index At to Bits (0 removes the probe).
void SetProbe(Machine& M, std::uint32_t At, std::uint8_t Bits);
// The probe bits at At (0: none).
std::uint8_t ProbeAt(const Machine& M, std::uint32_t At);
// Removes Bits from every probe (probes left without bits go).
void ClearProbes(Machine& M, std::uint8_t Bits);

// Replaces the write traps of the machine's image with Ranges (each [lo, hi)
// with lo < hi; others are ignored). False when a range does not lie inside
// the image (nothing is changed then).
bool SetWriteTraps(Machine& M, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Ranges);
void ClearWriteTraps(Machine& M);

// Where the last run of the fast engine stopped at a trap ({None} when it
// ended otherwise: the end, a stop request, an error).
inline TTrapStop LastTrap(const Machine& M) { return M.TrapStop; }

} // namespace atov
