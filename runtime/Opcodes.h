#pragma once
// The I2L opcode set: the one table of opcode numbers, mnemonics, instruction
// lengths and operand display forms. The interpreter, the compiler, the
// disassembler and the debugger all read it; nothing else lists opcodes.
#include <cstdint>

namespace atov {

enum TI2LOpcode : std::uint8_t {
    opEXIT = 0, opLOD = 1, opLDX = 2, opSTO = 3, opSTX = 4, opCAL = 5, opRET = 6, opJMP = 7,
    opJPC = 8, opHPI = 9, opARG = 10, opIMM = 11, opCML = 12, opADD = 13, opSUB = 14, opMUL = 15,
    opDIV = 16, opNEG = 17, opEQ = 18, opNE = 19, opGE = 20, opGT = 21, opLE = 22, opLT = 23,
    opFOR = 24, opINP = 25, opOR = 26, opAND = 27, opNOT = 28, opEOR = 29, opDBA = 30, opSTD = 31,
    opDBX = 32, opADR = 33, opLDI = 34, opLDA = 35, opIMS = 36, opCPJ = 37, opJSR = 38, opRTS = 39,
    opDRP = 40, opCEXT = 41, opFLOD = 42, opFSTO = 43, opFIMM = 44, opFADD = 45, opFSUB = 46,
    opFMUL = 47, opFDIV = 48, opFNEG = 49, opFEQ = 50, opFNE = 51, opFGE = 52, opFGT = 53,
    opFLE = 54, opFLT = 55, opTRA = 56, opTRX = 57, opTRI = 58, opSTT = 59, opMARK = 60,
    opASR = 61, opLSL = 62, opLSR = 63, opLDSI = 64, opLDSB = 65, opLDSR = 66, opSTSI = 67,
    opSTSB = 68, opSTSR = 69, opLSHORT = 70, opSSHORT = 71, opMKARRAY = 72, opFORDOWN = 73,
    opDEC = 74, opABS = 80, opREM = 81, opSWAP = 82, opEXT = 83, opSQRT = 84, opSQR = 85,
    opFIX = 86, opFLOAT = 87, opFABS = 88, opFSQRT = 89, opFSQR = 90, opSTRMOD = 96, opLSX = 97,
    opLIRS = 98, opLIIS = 99, opLIBS = 100, opSIRS = 101, opSIIS = 102, opSIBS = 103, opSSX = 104,
    opPISA = 105, opPINS = 106, opSSHP = 107, opPIIA = 108, opBREAK = 117, opGLOB = 128,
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

struct TOpcodeInfo {
    const char* Mnemonic; // "ERROR" for bytes that are no instruction (and 117), "GLOB" for 128..255
    TOperandKind Operand;
    std::uint8_t Bytes;   // whole instruction length, opcode included
    bool Legal;           // the interpreter executes it
    TOperand Forms[2];    // display forms of the operands, in order; otNone where absent
};

const TOpcodeInfo& OpcodeInfo(std::uint8_t op);

} // namespace atov
