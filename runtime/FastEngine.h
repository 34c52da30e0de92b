#pragma once
// The fast engine: the program's code translated once into a pre-decoded,
// threaded form (operands decoded, jump targets checked, frequent sequences
// fused into one step), run with the results of the reference engine.
//
// One translated entry exists per image index of the code region, built when
// that index is first executed, so every jump target and return address has
// its entry. An entry stands for one or more instructions; when anything out
// of the ordinary happens in it (an error, a stack or memory limit, a real
// result that needs the floating-point status, a rare opcode) the engine runs
// the entry's first instruction through the reference engine instead, so
// errors, their positions and every fallback are the reference's own. Writes
// into the code region (through the image's write watch) drop the entries
// they overlap.
#include <cstdint>

#include "runtime/Machine.h"

namespace atov {

// As InterpretLoop(false) on the current image: runs until the program ends,
// StopProgram is set, an error leaves it or it stops at a trap (Probes.h;
// LastTrap says which). The event pump is called after every TimeSlice
// instructions, at the same instruction as the reference's.
bool FastInterpretLoop(Machine& M);
// Forgets the translation (a new image, or the run has ended).
void DiscardTranslation(Machine& M);

} // namespace atov
