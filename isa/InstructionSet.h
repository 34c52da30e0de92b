#pragma once
// The I2L instruction set: one row per opcode. Everything that knows about
// opcodes is generated from this list: the opcode enumeration and
// OpcodeInfo() (Opcodes.h), the reference interpreter's dispatch, the shared
// operand decoder (Decode.h), the threaded engine's decoder and handler
// list, the native-code engine's decoder, block ends and stack model, the
// disassembler and the debugger's opcode help.
//
// X(number, NAME, operand, form1, form2, length, pops, pushes, access, flow, threaded, native)
//   number     the opcode byte
//   NAME       the mnemonic (opNAME in the enumeration)
//   operand    how the bytes after the opcode are read (TOperandKind)
//   form1/2    how the operand bytes are shown in a listing (TOperand)
//   length     bytes of the whole instruction, opcode included
//   pops       stack items read (kVar: depends on an operand or on the stack);
//              a conditional branch counts the path that falls through (a
//              FOR test reads the counter and the limit under it, and leaves
//              the limit)
//   pushes     stack items left (kVar as above); a real takes two items
//   access     the variable at (level, offset) it reads or writes: va0none,
//              vaR4/vaW4 a word read/written, vaR8/vaW8 a real (a global
//              load reads the word at level 0; INP and DEC write theirs)
//   flow       where control goes after it (TFlow)
//   threaded   euOwn: the threaded engine has a handler; euRef: it runs
//              through the reference step
//   native     euOwn: the native-code engine compiles it; euRef: native code
//              leaves before it
//
// Bytes 75..79, 91..95 and 109..127 (but 117) are no instruction. Bytes
// 128..255 all load a global word (GLOB, the offset in the opcode byte).

// clang-format off
#define ATOV_INSTRUCTIONS(X) \
    X(  0, EXIT,    okNone,      otNone,    otNone,    1, 0,    0,    vaNone, flEnd,       euRef, euRef) \
    X(  1, LOD,     okLevelOff,  otLevel,   otOffset,  6, 0,    1,    vaR4,   flNext,      euOwn, euOwn) \
    X(  2, LDX,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X(  3, STO,     okLevelOff,  otLevel,   otOffset,  6, 1,    0,    vaW4,   flNext,      euOwn, euOwn) \
    X(  4, STX,     okNone,      otNone,    otNone,    1, 2,    0,    vaNone, flNext,      euOwn, euOwn) \
    X(  5, CAL,     okLevelAddr, otLevel,   otAddress, 6, 0,    3,    vaNone, flCall,      euOwn, euOwn) \
    X(  6, RET,     okNone,      otNone,    otNone,    1, 3,    0,    vaNone, flReturn,    euOwn, euOwn) \
    X(  7, JMP,     okAddr,      otWordHex, otNone,    5, 0,    0,    vaNone, flJump,      euOwn, euOwn) \
    X(  8, JPC,     okAddr,      otWordHex, otNone,    5, 1,    0,    vaNone, flBranch,    euOwn, euOwn) \
    X(  9, HPI,     okWord,      otWordDec, otNone,    5, 0,    0,    vaNone, flNext,      euOwn, euOwn) \
    X( 10, ARG,     okByte,      otByteDec, otNone,    2, kVar, 0,    vaNone, flNext,      euOwn, euOwn) \
    X( 11, IMM,     okWord,      otWordHex, otNone,    5, 0,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 12, CML,     okByte,      otByteDec, otNone,    2, kVar, kVar, vaNone, flIntrinsic, euOwn, euOwn) \
    X( 13, ADD,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 14, SUB,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 15, MUL,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 16, DIV,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 17, NEG,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 18, EQ,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 19, NE,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 20, GE,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 21, GT,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 22, LE,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 23, LT,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 24, FOR,     okAddr,      otWordHex, otNone,    5, 2,    1,    vaNone, flBranch,    euOwn, euOwn) \
    X( 25, INP,     okLevelOff,  otLevel,   otAddress, 6, 0,    1,    vaW4,   flNext,      euOwn, euOwn) \
    X( 26, OR,      okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 27, AND,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 28, NOT,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 29, EOR,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 30, DBA,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 31, STD,     okNone,      otNone,    otNone,    1, 2,    0,    vaNone, flNext,      euOwn, euOwn) \
    X( 32, DBX,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 33, ADR,     okLevelOff,  otLevel,   otOffset,  6, 0,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 34, LDI,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 35, LDA,     okWord,      otAddress, otNone,    5, 0,    1,    vaNone, flNext,      euRef, euRef) \
    X( 36, IMS,     okByte,      otByteHex, otNone,    2, 0,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 37, CPJ,     okAddr,      otWordHex, otNone,    5, 2,    1,    vaNone, flBranch,    euOwn, euOwn) \
    X( 38, JSR,     okAddr,      otWordHex, otNone,    5, 0,    1,    vaNone, flCall,      euOwn, euOwn) \
    X( 39, RTS,     okNone,      otNone,    otNone,    1, 1,    0,    vaNone, flReturn,    euOwn, euOwn) \
    X( 40, DRP,     okNone,      otNone,    otNone,    1, 1,    0,    vaNone, flNext,      euOwn, euOwn) \
    X( 41, CEXT,    okWord,      otAddress, otNone,    5, 0,    0,    vaNone, flTrap,      euRef, euRef) \
    X( 42, FLOD,    okLevelOff,  otLevel,   otOffset,  6, 0,    2,    vaR8,   flNext,      euOwn, euOwn) \
    X( 43, FSTO,    okLevelOff,  otLevel,   otOffset,  6, 2,    0,    vaW8,   flNext,      euOwn, euOwn) \
    X( 44, FIMM,    okReal,      otFloat,   otNone,    9, 0,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 45, FADD,    okNone,      otNone,    otNone,    1, 4,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 46, FSUB,    okNone,      otNone,    otNone,    1, 4,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 47, FMUL,    okNone,      otNone,    otNone,    1, 4,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 48, FDIV,    okNone,      otNone,    otNone,    1, 4,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 49, FNEG,    okNone,      otNone,    otNone,    1, 2,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 50, FEQ,     okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 51, FNE,     okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 52, FGE,     okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 53, FGT,     okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 54, FLE,     okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 55, FLT,     okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 56, TRA,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 57, TRX,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 58, TRI,     okNone,      otNone,    otNone,    1, 3,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 59, STT,     okNone,      otNone,    otNone,    1, 3,    0,    vaNone, flNext,      euOwn, euOwn) \
    X( 60, MARK,    okLevelOff,  otLevel,   otOffset,  6, 0,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 61, ASR,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 62, LSL,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 63, LSR,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 64, LDSI,    okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euRef, euRef) \
    X( 65, LDSB,    okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euRef, euRef) \
    X( 66, LDSR,    okNone,      otNone,    otNone,    1, 2,    2,    vaNone, flNext,      euRef, euRef) \
    X( 67, STSI,    okNone,      otNone,    otNone,    1, 3,    0,    vaNone, flNext,      euRef, euRef) \
    X( 68, STSB,    okNone,      otNone,    otNone,    1, 3,    0,    vaNone, flNext,      euRef, euRef) \
    X( 69, STSR,    okNone,      otNone,    otNone,    1, 4,    0,    vaNone, flNext,      euRef, euRef) \
    X( 70, LSHORT,  okNone,      otNone,    otNone,    1, 2,    2,    vaNone, flNext,      euRef, euRef) \
    X( 71, SSHORT,  okNone,      otNone,    otNone,    1, 4,    0,    vaNone, flNext,      euRef, euRef) \
    X( 72, MKARRAY, okNone,      otNone,    otNone,    1, kVar, 0,    vaNone, flNext,      euRef, euRef) \
    X( 73, FORDOWN, okAddr,      otWordHex, otNone,    5, 2,    1,    vaNone, flBranch,    euOwn, euOwn) \
    X( 74, DEC,     okLevelOff,  otLevel,   otAddress, 6, 0,    1,    vaW4,   flNext,      euOwn, euOwn) \
    X( 80, ABS,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 81, REM,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 82, SWAP,    okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euRef, euRef) \
    X( 83, EXT,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euRef, euRef) \
    X( 84, SQRT,    okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euRef, euRef) \
    X( 85, SQR,     okNone,      otNone,    otNone,    1, 1,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 86, FIX,     okNone,      otNone,    otNone,    1, 2,    1,    vaNone, flNext,      euOwn, euOwn) \
    X( 87, FLOAT,   okNone,      otNone,    otNone,    1, 1,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 88, FABS,    okNone,      otNone,    otNone,    1, 2,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 89, FSQRT,   okNone,      otNone,    otNone,    1, 2,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 90, FSQR,    okNone,      otNone,    otNone,    1, 2,    2,    vaNone, flNext,      euOwn, euOwn) \
    X( 96, STRMOD,  okByte,      otByteDec, otNone,    2, 0,    0,    vaNone, flNext,      euOwn, euOwn) \
    X( 97, LSX,     okNone,      otNone,    otNone,    1, 5,    kVar, vaNone, flNext,      euRef, euRef) \
    X( 98, LIRS,    okByte,      otByteDec, otNone,    2, 4,    2,    vaNone, flNext,      euOwn, euRef) \
    X( 99, LIIS,    okByte,      otByteDec, otNone,    2, 4,    1,    vaNone, flNext,      euOwn, euRef) \
    X(100, LIBS,    okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euRef, euRef) \
    X(101, SIRS,    okNone,      otNone,    otNone,    1, 3,    0,    vaNone, flNext,      euOwn, euOwn) \
    X(102, SIIS,    okNone,      otNone,    otNone,    1, 2,    0,    vaNone, flNext,      euOwn, euOwn) \
    X(103, SIBS,    okNone,      otNone,    otNone,    1, 2,    0,    vaNone, flNext,      euOwn, euOwn) \
    X(104, SSX,     okNone,      otNone,    otNone,    1, kVar, 0,    vaNone, flNext,      euRef, euRef) \
    X(105, PISA,    okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euRef) \
    X(106, PINS,    okNone,      otNone,    otNone,    1, 3,    1,    vaNone, flNext,      euOwn, euOwn) \
    X(107, SSHP,    okNone,      otNone,    otNone,    1, kVar, 0,    vaNone, flNext,      euRef, euRef) \
    X(108, PIIA,    okNone,      otNone,    otNone,    1, 4,    1,    vaNone, flNext,      euOwn, euRef) \
    X(117, BREAK,   okNone,      otNone,    otNone,    1, 0,    0,    vaNone, flBreak,     euRef, euRef)

// The global load: every byte 128..255 (the row stands for all of them).
#define ATOV_GLOBAL_LOAD(X) \
    X(128, GLOB,    okNone,      otGlobal,  otNone,    1, 0,    1,    vaR4,   flNext,      euOwn, euOwn)
// clang-format on
