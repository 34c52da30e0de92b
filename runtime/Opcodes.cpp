/*
 * Builds, at compile time, one 256-entry table that describes every opcode byte: its mnemonic,
 * operand kind, whole length, whether it is executed, and how its operands are shown. A short list
 * of defined instructions supplies the names and forms. bytesOf derives each length from the
 * operand kind, and a static_assert checks that the display forms account for exactly those bytes.
 * Bytes 128..255 become short global loads, and every other byte not in the list is an illegal
 * "ERROR". OpcodeInfo simply indexes the finished table.
 */
#include "runtime/Opcodes.h"

#include <array>

namespace atov {

namespace {

// The length counts the opcode byte. A level byte plus 4 bytes gives 6, a 4-byte address or word
// gives 5, a byte gives 2, an 8-byte double gives 9, and every other kind gives 1.
constexpr std::uint8_t bytesOf(TOperandKind k)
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

// f1 and f2 default to otNone, so instructions without operands list only their number, name and
// kind.
struct Entry {
    std::uint8_t op;
    const char* name;
    TOperandKind kind;
    TOperand f1 = otNone;
    TOperand f2 = otNone;
};

// The interpreter's reading decides the length; the forms only say how the
// operand bytes are shown (INP and DEC step the variable at a level and an
// offset, which listings label as an address, as they do CAL's target).
constexpr Entry kEntries[] = {
    {0, "EXIT", okNone},
    {1, "LOD", okLevelOff, otLevel, otOffset},
    {2, "LDX", okNone},
    {3, "STO", okLevelOff, otLevel, otOffset},
    {4, "STX", okNone},
    {5, "CAL", okLevelAddr, otLevel, otAddress},
    {6, "RET", okNone},
    {7, "JMP", okAddr, otWordHex},
    {8, "JPC", okAddr, otWordHex},
    {9, "HPI", okWord, otWordDec},
    {10, "ARG", okByte, otByteDec},
    {11, "IMM", okWord, otWordHex},
    {12, "CML", okByte, otByteDec},
    {13, "ADD", okNone},
    {14, "SUB", okNone},
    {15, "MUL", okNone},
    {16, "DIV", okNone},
    {17, "NEG", okNone},
    {18, "EQ", okNone},
    {19, "NE", okNone},
    {20, "GE", okNone},
    {21, "GT", okNone},
    {22, "LE", okNone},
    {23, "LT", okNone},
    {24, "FOR", okAddr, otWordHex},
    {25, "INP", okLevelOff, otLevel, otAddress},
    {26, "OR", okNone},
    {27, "AND", okNone},
    {28, "NOT", okNone},
    {29, "EOR", okNone},
    {30, "DBA", okNone},
    {31, "STD", okNone},
    {32, "DBX", okNone},
    {33, "ADR", okLevelOff, otLevel, otOffset},
    {34, "LDI", okNone},
    {35, "LDA", okWord, otAddress},
    {36, "IMS", okByte, otByteHex},
    {37, "CPJ", okAddr, otWordHex},
    {38, "JSR", okAddr, otWordHex},
    {39, "RTS", okNone},
    {40, "DRP", okNone},
    {41, "CEXT", okWord, otAddress},
    {42, "FLOD", okLevelOff, otLevel, otOffset},
    {43, "FSTO", okLevelOff, otLevel, otOffset},
    {44, "FIMM", okReal, otFloat},
    {45, "FADD", okNone},
    {46, "FSUB", okNone},
    {47, "FMUL", okNone},
    {48, "FDIV", okNone},
    {49, "FNEG", okNone},
    {50, "FEQ", okNone},
    {51, "FNE", okNone},
    {52, "FGE", okNone},
    {53, "FGT", okNone},
    {54, "FLE", okNone},
    {55, "FLT", okNone},
    {56, "TRA", okNone},
    {57, "TRX", okNone},
    {58, "TRI", okNone},
    {59, "STT", okNone},
    {60, "MARK", okLevelOff, otLevel, otOffset},
    {61, "ASR", okNone},
    {62, "LSL", okNone},
    {63, "LSR", okNone},
    {64, "LDSI", okNone},
    {65, "LDSB", okNone},
    {66, "LDSR", okNone},
    {67, "STSI", okNone},
    {68, "STSB", okNone},
    {69, "STSR", okNone},
    {70, "LSHORT", okNone},
    {71, "SSHORT", okNone},
    {72, "MKARRAY", okNone},
    {73, "FORDOWN", okAddr, otWordHex},
    {74, "DEC", okLevelOff, otLevel, otAddress},
    {80, "ABS", okNone},
    {81, "REM", okNone},
    {82, "SWAP", okNone},
    {83, "EXT", okNone},
    {84, "SQRT", okNone},
    {85, "SQR", okNone},
    {86, "FIX", okNone},
    {87, "FLOAT", okNone},
    {88, "FABS", okNone},
    {89, "FSQRT", okNone},
    {90, "FSQR", okNone},
    {96, "STRMOD", okByte, otByteDec},
    {97, "LSX", okNone},
    {98, "LIRS", okByte, otByteDec},
    {99, "LIIS", okByte, otByteDec},
    {100, "LIBS", okNone},
    {101, "SIRS", okNone},
    {102, "SIIS", okNone},
    {103, "SIBS", okNone},
    {104, "SSX", okNone},
    {105, "PISA", okNone},
    {106, "PINS", okNone},
    {107, "SSHP", okNone},
    {108, "PIIA", okNone},
};

// For LOD the check is 1 + 1 (otLevel) + 4 (otOffset) = 6, which matches bytesOf(okLevelOff). For
// FIMM it is 1 + 8 + 0 = 9. Any mismatch stops the build.
constexpr bool formsMatchLengths()
{
    for (const Entry& e : kEntries)
        if (1 + OperandBytes(e.f1) + OperandBytes(e.f2) != bytesOf(e.kind)) return false;
    return true;
}
static_assert(formsMatchLengths(), "an opcode's display forms must cover exactly its operand bytes");

// The order of the steps decides what wins: defaults first, then GLOB over 128..255, then the
// listed entries, then BREAK last. A repeated op in kEntries would keep its later entry. Gaps such
// as 75..79 and 109..116 stay illegal "ERROR".
constexpr std::array<TOpcodeInfo, 256> makeTable()
{
    std::array<TOpcodeInfo, 256> t{};
    t.fill(TOpcodeInfo{"ERROR", okNone, 1, false, {otNone, otNone}});
    // otGlobal takes no bytes, because the offset is in the opcode byte itself, so the whole
    // instruction is 1 byte.
    for (int i = 128; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = TOpcodeInfo{"GLOB", okNone, 1, true, {otGlobal, otNone}};
    for (const Entry& e : kEntries)
        t[e.op] = TOpcodeInfo{e.name, e.kind, bytesOf(e.kind), true, {e.f1, e.f2}};
    // Executed (it ends the current interpreter call) but listed as no instruction.
    t[opBREAK] = TOpcodeInfo{"ERROR", okNone, 1, true, {otNone, otNone}};
    return t;
}

// Being constexpr, the table needs no run-time initialization and can be read even from other
// files' static initializers.
constexpr std::array<TOpcodeInfo, 256> kTable = makeTable();

} // namespace

// Any uint8_t is a valid index, so no range check is needed. The returned reference, and the
// string literal its Mnemonic points to, last for the whole program.
const TOpcodeInfo& OpcodeInfo(std::uint8_t op) { return kTable[op]; }

} // namespace atov
