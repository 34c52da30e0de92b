#pragma once
// The I2L opcode set as the rest of the tree reads it, generated from the
// instruction table (InstructionSet.h): the opcode enumeration, the operand
// kinds and display forms, and OpcodeInfo() with each byte's mnemonic,
// length, stack effect, control flow and the engines that handle it.
#include "isa/InstructionSet.h"

#include <array>
#include <cstdint>

namespace atov {

enum TI2LOpcode : std::uint8_t {
#define ATOV_OPCODE_ENUM(num, name, ...) op##name = num,
    ATOV_INSTRUCTIONS(ATOV_OPCODE_ENUM) ATOV_GLOBAL_LOAD(ATOV_OPCODE_ENUM)
#undef ATOV_OPCODE_ENUM
};

// How the interpreter reads the bytes after the opcode.
enum TOperandKind : std::uint8_t {
    okNone,      // no operand
    okLevelOff,  // level byte + 4-byte offset
    okLevelAddr, // level byte + 4-byte code address (CAL)
    okAddr,      // 4-byte code address
    okWord,      // 4-byte word
    okByte,      // 1 byte
    okReal,      // 8-byte double
};

// How one operand is decoded and shown in a listing.
enum TOperand : std::uint8_t {
    otNone = 0,    // no operand
    otGlobal = 1,  // the offset held in a short global load's opcode byte
    otLevel = 2,   // one byte, shown "(Lev:N)"
    otOffset = 3,  // 4 bytes, shown "(Off:$XXXXXXXX)"
    otAddress = 4, // 4 bytes, shown "(Add:$XXXXXXXX)"
    otByteHex = 5, // one byte, shown "($XX)"
    otByteDec = 6, // one byte, shown "(N)"
    otWordHex = 7, // 4 bytes, shown "($XXXXXXXX)"
    otWordDec = 8, // 4 bytes, shown "(N)"
    otFloat = 9,   // 8 bytes, a double
    otData = 10,   // a data block (listings only)
};

// Where control goes after an instruction.
enum TFlow : std::uint8_t {
    flNext,      // falls through
    flJump,      // always to its code address operand
    flBranch,    // to its code address operand or on
    flCall,      // to its code address operand, the return address saved
    flReturn,    // to an address taken from the stack
    flIntrinsic, // calls the run-time library, which may end or redirect the run
    flEnd,       // ends the program
    flBreak,     // ends the current interpreter call (a break point)
    flTrap,      // always fails with a run-time error
};

// The variable at (level, offset) an instruction reads or writes.
enum TAccess : std::uint8_t { vaNone, vaR4, vaW4, vaR8, vaW8 };

// Whether an engine handles an instruction itself or leaves it to the
// reference interpreter's step.
enum TEngineUse : std::uint8_t { euRef, euOwn };

// A stack effect that depends on an operand or on the stack's contents.
inline constexpr std::int8_t kVar = -1;

// Bytes an operand of this form takes after the opcode.
constexpr int OperandBytes(TOperand f)
{
    switch (f) {
    case otLevel:
    case otByteHex:
    case otByteDec: return 1;
    case otOffset:
    case otAddress:
    case otWordHex:
    case otWordDec: return 4;
    case otFloat: return 8;
    default: return 0;
    }
}

// Bytes of an instruction whose operand is read this way, opcode included.
constexpr int InstructionBytes(TOperandKind k)
{
    switch (k) {
    case okLevelOff:
    case okLevelAddr: return 6;
    case okAddr:
    case okWord: return 5;
    case okByte: return 2;
    case okReal: return 9;
    default: return 1;
    }
}

struct TOpcodeInfo {
    const char* Mnemonic; // "ERROR" for bytes that are no instruction (and 117), "GLOB" for 128..255
    TOperandKind Operand;
    std::uint8_t Bytes;   // whole instruction length, opcode included
    bool Legal;           // the interpreter executes it
    TOperand Forms[2];    // display forms of the operands, in order; otNone where absent
    std::int8_t Pops;     // stack items read (kVar: depends), see InstructionSet.h
    std::int8_t Pushes;   // stack items left (kVar: depends)
    TAccess Access;       // the variable it reads or writes
    TFlow Flow;
    TEngineUse Threaded;  // the threaded engine's handling
    TEngineUse Native;    // the native-code engine's handling
};

namespace isa_detail {

constexpr std::array<TOpcodeInfo, 256> MakeTable()
{
    std::array<TOpcodeInfo, 256> t{};
    t.fill(TOpcodeInfo{"ERROR", okNone, 1, false, {otNone, otNone}, 0, 0, vaNone, flNext, euRef, euRef});
#define ATOV_OPCODE_ROW(num, name, kind, f1, f2, len, pops, pushes, access, flow, thr, nat) \
    t[num] = TOpcodeInfo{#name, kind, len, true, {f1, f2}, pops, pushes, access, flow, thr, nat};
    ATOV_INSTRUCTIONS(ATOV_OPCODE_ROW)
    ATOV_GLOBAL_LOAD(ATOV_OPCODE_ROW)
#undef ATOV_OPCODE_ROW
    for (int i = 129; i < 256; ++i) t[static_cast<std::size_t>(i)] = t[opGLOB];
    // Executed (it ends the current interpreter call) but listed as no instruction.
    t[opBREAK].Mnemonic = "ERROR";
    return t;
}

inline constexpr std::array<TOpcodeInfo, 256> kTable = MakeTable();

} // namespace isa_detail

constexpr const TOpcodeInfo& OpcodeInfo(std::uint8_t op) { return isa_detail::kTable[op]; }

// The control transfers whose operand is a code address (checked to lie in
// the code before an engine runs them).
constexpr bool HasCodeTarget(std::uint8_t op)
{
    const TOperandKind k = OpcodeInfo(op).Operand;
    return k == okAddr || k == okLevelAddr;
}

// Control leaves the straight line after it (jumps, branches, calls, returns).
constexpr bool TransfersControl(std::uint8_t op)
{
    const TFlow f = OpcodeInfo(op).Flow;
    return f == flJump || f == flBranch || f == flCall || f == flReturn;
}

} // namespace atov
