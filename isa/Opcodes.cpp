// Consistency checks of the instruction table, made once at compile time.
#include "isa/Opcodes.h"

namespace atov {

namespace {

constexpr bool rowsAreConsistent()
{
#define ATOV_OPCODE_CHECK(num, name, kind, f1, f2, len, pops, pushes, access, flow, thr, nat)                 \
    if (InstructionBytes(kind) != (len) || 1 + OperandBytes(f1) + OperandBytes(f2) != (len)) return false;     \
    if ((access) != vaNone && (kind) != okLevelOff && (num) != opGLOB) return false;                          \
    if ((flow == flJump || flow == flBranch || flow == flCall) && (kind) != okAddr && (kind) != okLevelAddr)   \
        return false;
    ATOV_INSTRUCTIONS(ATOV_OPCODE_CHECK)
    ATOV_GLOBAL_LOAD(ATOV_OPCODE_CHECK)
#undef ATOV_OPCODE_CHECK
    return true;
}
static_assert(rowsAreConsistent(), "an opcode's length, operand reading and display forms must agree");

constexpr bool numbersAscend()
{
    int last = -1;
#define ATOV_OPCODE_ORDER(num, ...) \
    if ((num) <= last) return false; \
    last = (num);
    ATOV_INSTRUCTIONS(ATOV_OPCODE_ORDER)
#undef ATOV_OPCODE_ORDER
    return last < 128;
}
static_assert(numbersAscend(), "the rows are listed once each, by number, below the global loads");

// Native code is a subset of what the threaded engine handles itself: where
// native code leaves, the threaded handler or the reference step takes over.
constexpr bool nativeWithinThreaded()
{
    for (int i = 0; i < 256; ++i) {
        const TOpcodeInfo& r = OpcodeInfo(static_cast<std::uint8_t>(i));
        if (r.Native == euOwn && r.Threaded != euOwn) return false;
    }
    return true;
}
static_assert(nativeWithinThreaded());

} // namespace

} // namespace atov
