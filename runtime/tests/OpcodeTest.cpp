// The opcodes: arithmetic, control flow, frames, arrays, reals, segments.
#include "TestProgram.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace atov::test {
namespace {

class OpcodeTest : public RuntimeFixture {
protected:
    // Runs `body` followed by the end instruction and returns the user stack.
    std::vector<std::int32_t> Eval(const std::function<void(Asm&)>& body)
    {
        Asm a;
        body(a);
        a.b(opEXIT);
        EXPECT_FALSE(Run(a));
        return UserStack();
    }
    double TopReal()
    {
        std::uint64_t u = (std::uint64_t(std::uint32_t(M.Stack[M.StackPtr - 1].Item)) << 32) |
                          std::uint32_t(M.Stack[M.StackPtr - 2].Item);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
};

using V = std::vector<std::int32_t>;

TEST_F(OpcodeTest, IntegerBinaryOperations)
{
    struct Case {
        std::int32_t a, b;
        TI2LOpcode op;
        std::int32_t result;
    };
    const Case cases[] = {
        {2, 3, opADD, 5},
        {INT32_MAX, 1, opADD, INT32_MIN},
        {2, 3, opSUB, -1},
        {0x10000, 0x10000, opMUL, 0},
        {-7, 2, opDIV, -3},
        {7, -2, opDIV, -3},
        {INT32_MIN, -1, opDIV, INT32_MIN},
        {3, 3, opEQ, -1},
        {3, 4, opEQ, 0},
        {3, 4, opNE, -1},
        {-1, 0, opGE, 0},
        {0, 0, opGE, -1},
        {1, 0, opGT, -1},
        {0, 0, opLE, -1},
        {-5, 3, opLT, -1},
        {0xF0, 0x0F, opOR, 0xFF},
        {0xF0, 0x3C, opAND, 0x30},
        {0xF0, 0x3C, opEOR, 0xCC},
        {-16, 2, opASR, -4},
        {1, 33, opLSL, 2},
        {-1, 28, opLSR, 15},
        {-1, 32, opLSR, -1},
        {100, 3, opDBA, 112},
        {100, 3, opTRA, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OpcodeInfo(c.op).Mnemonic) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(Eval([&](Asm& a) { a.imm(c.a).imm(c.b).op(c.op); }), V{c.result});
    }
}

TEST_F(OpcodeTest, DivisionRemainder)
{
    struct Case {
        std::int32_t a, b, q, r;
    };
    for (const Case& c : {Case{-7, 2, -3, -1}, Case{7, -2, -3, 1}, Case{7, 2, 3, 1}, Case{INT32_MIN, -1, INT32_MIN, 0}}) {
        SCOPED_TRACE(std::to_string(c.a) + " div " + std::to_string(c.b));
        // REM discards its operand and pushes the remainder of the last DIV.
        EXPECT_EQ(Eval([&](Asm& a) { a.imm(c.a).imm(c.b).op(opDIV).imm(99).op(opREM); }), (V{c.q, c.r}));
        EXPECT_EQ(M.Remainder, c.r);
    }
}

TEST_F(OpcodeTest, IntegerUnaryOperations)
{
    struct Case {
        std::int32_t a;
        TI2LOpcode op;
        std::int32_t result;
    };
    const Case cases[] = {
        {5, opNEG, -5},          {INT32_MIN, opNEG, INT32_MIN},
        {0, opNOT, -1},          {-5, opABS, 5},
        {INT32_MIN, opABS, INT32_MIN},
        {0x11223344, opSWAP, 0x22114433},
        {0x17F, opEXT, 127},     {0x80, opEXT, -128},
        {7, opSQRT, 3},          {6, opSQRT, 2},
        {-4, opSQRT, 0},         {16, opSQRT, 4},
        {INT32_MAX, opSQRT, 46341},
        {0x10001, opSQR, 0x20001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OpcodeInfo(c.op).Mnemonic) + " " + std::to_string(c.a));
        EXPECT_EQ(Eval([&](Asm& a) { a.imm(c.a).op(c.op); }), V{c.result});
    }
    EXPECT_EQ(Eval([](Asm& a) { a.b(opIMS).b(0xFF); }), V{-1});
    EXPECT_EQ(Eval([](Asm& a) { a.b(opIMM).w(INT32_MIN); }), V{INT32_MIN});
}

TEST_F(OpcodeTest, FixRoundsToEven)
{
    struct Case {
        double x;
        std::int32_t result;
    };
    const Case cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-2.6, -3}, {4294967296.0 + 5, 5}, {NAN, 0}, {1e300, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Eval([&](Asm& a) { a.fimm(c.x).op(opFIX); }), V{c.result});
    }
}

TEST_F(OpcodeTest, RealArithmeticAndComparisons)
{
    auto real = [&](const std::function<void(Asm&)>& body) {
        Eval(body);
        return TopReal();
    };
    EXPECT_EQ(real([](Asm& a) { a.fimm(1.5).fimm(2.25).op(opFADD); }), 3.75);
    EXPECT_EQ(real([](Asm& a) { a.fimm(1.5).fimm(2.25).op(opFSUB); }), -0.75);
    EXPECT_EQ(real([](Asm& a) { a.fimm(1.5).fimm(2.0).op(opFMUL); }), 3.0);
    EXPECT_EQ(real([](Asm& a) { a.fimm(1.0).fimm(4.0).op(opFDIV); }), 0.25);
    EXPECT_EQ(real([](Asm& a) { a.fimm(1.0).op(opFNEG); }), -1.0);
    EXPECT_EQ(real([](Asm& a) { a.fimm(-3.0).op(opFABS); }), 3.0);
    EXPECT_EQ(real([](Asm& a) { a.fimm(9.0).op(opFSQRT); }), 3.0);
    EXPECT_EQ(real([](Asm& a) { a.fimm(3.0).op(opFSQR); }), 9.0);
    EXPECT_EQ(real([](Asm& a) { a.imm(-7).op(opFLOAT); }), -7.0);

    struct Case {
        double x, y;
        TI2LOpcode op;
        std::int32_t result;
    };
    const Case cases[] = {
        {1, 1, opFEQ, -1}, {1, 2, opFNE, -1}, {2, 1, opFGE, -1}, {1, 2, opFGT, 0},
        {1, 1, opFLE, -1}, {1, 1, opFLT, 0},
        // FLE and FLT are "not greater" and "not greater or equal": NaN compares true.
        {NAN, 1, opFLE, -1}, {NAN, 1, opFLT, -1}, {NAN, 1, opFGE, 0}, {NAN, NAN, opFEQ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OpcodeInfo(c.op).Mnemonic));
        EXPECT_EQ(Eval([&](Asm& a) { a.fimm(c.x).fimm(c.y).op(c.op); }), V{c.result});
    }
}

TEST_F(OpcodeTest, FloatChecksAndTheTrapMask)
{
    struct Case {
        double x, y;
        TI2LOpcode op;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {1.0, 0.0, opFDIV, 6, "Real Div by Zero"},
        {1e308, 10.0, opFMUL, 7, "Real Overflow"},
        {1e-308, 1e10, opFDIV, 8, "Real Underflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Asm a;
        a.fimm(c.x).fimm(c.y).op(c.op).b(opEXIT);
        Prepare(a);
        try {
            InterpretLoop(M, false);
            ADD_FAILURE() << "no error";
        } catch (const TrappableError& e) {
            EXPECT_EQ(e.number(), c.error);
            EXPECT_STREQ(e.what(), c.text);
        }
        // Untrapped: the program goes on with the result.
        Prepare(a);
        M.Traps = 0;
        EXPECT_FALSE(InterpretLoop(M, false));
        EXPECT_EQ(M.ErrorNum, c.error);
    }
    // 0/0 is an invalid operation, which is not checked.
    EXPECT_EQ(Eval([](Asm& a) { a.fimm(0.0).fimm(0.0).op(opFDIV).op(opFIX); }), V{0});
    // An unchecked overflow (FSQR) does not make the next checked operation fail.
    EXPECT_EQ(Eval([](Asm& a) { a.fimm(1e200).op(opFSQR).fimm(1.0).fimm(1.0).op(opFADD).op(opFIX); }).size(), 3u);
}

TEST_F(OpcodeTest, TrapMaskAndGetErr)
{
    InstallIntrinsics();
    // Traps = 0: DIV by zero goes on with 2147483647; GetErr gives 1, then 0.
    auto prog = [](std::int32_t traps, bool realDiv) {
        Asm a;
        a.imm(traps).cml(17);
        if (realDiv)
            a.fimm(1).fimm(0).op(opFDIV).op(opDRP).op(opDRP);
        a.imm(5).imm(0).op(opDIV).imm(9).op(opREM).cml(22).cml(22).b(opEXIT);
        return a;
    };
    Prepare(prog(0, false));
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(UserStack(), (V{INT32_MAX, 0, 1, 0}));

    // Traps = 2: the integer division stops the run, the real one does not.
    Prepare(prog(2, true));
    try {
        InterpretLoop(M, false);
        FAIL() << "no error";
    } catch (const TrappableError& e) {
        EXPECT_EQ(e.number(), 1);
        EXPECT_STREQ(e.what(), "Integer Div by Zero");
    }
}

TEST_F(OpcodeTest, IllegalInstructions)
{
    for (int op : {75, 79, 91, 95, 109, 116, 118, 127}) {
        SCOPED_TRACE(op);
        Asm a;
        a.b(op).imm(1).b(opEXIT);
        Prepare(a);
        try {
            InterpretLoop(M, false);
            ADD_FAILURE();
        } catch (const TrappableError& e) {
            EXPECT_EQ(e.number(), 4);
            EXPECT_STREQ(e.what(), "Illegal Opcode");
        }
        Prepare(a);
        M.Traps = 0;
        EXPECT_FALSE(InterpretLoop(M, false));
        EXPECT_EQ(UserStack(), V{1}); // execution continued at the next byte
    }
    // A level byte above 7 is outside the display.
    Asm a;
    a.lw(opLOD, 8, 0).b(opEXIT);
    Prepare(a);
    EXPECT_THROW(InterpretLoop(M, false), TrappableError);
    // CML with no intrinsic library.
    Asm c;
    c.cml(200).b(opEXIT);
    Prepare(c);
    try {
        InterpretLoop(M, false);
        FAIL();
    } catch (const TrappableError& e) {
        EXPECT_EQ(e.number(), 5);
        EXPECT_STREQ(e.what(), "Invalid Intrinsic: 200");
    }
    // External code does not exist on this system.
    Asm x;
    x.b(opCEXT).w(-1).b(opEXIT);
    Prepare(x);
    try {
        InterpretLoop(M, false);
        FAIL();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "External Code Not Supported");
    }
}

TEST_F(OpcodeTest, BadAddressesAreRunTimeErrors)
{
    const std::function<void(Asm&)> bodies[] = {
        [](Asm& a) { a.b(opIMM).w(-4).op(opLDI); },
        [](Asm& a) { a.b(opIMM).w(0x7FFFFFF0).imm(1).op(opSTD); },
        [](Asm& a) { a.b(opJMP).w(0x10000000); },
        [](Asm& a) { a.b(opIMM).w(-1).op(opRTS); },
        [](Asm& a) { a.b(opLDA).w(-2); },
        [](Asm& a) { a.imm(0).imm(0).op(opLDSI); }, // no segment 0
    };
    for (const auto& body : bodies) {
        Asm a;
        body(a);
        a.b(opEXIT);
        Prepare(a);
        EXPECT_THROW(InterpretLoop(M, false), FatalRunError);
    }
}

TEST_F(OpcodeTest, VariablesAndFrames)
{
    // Globals: STO/LOD/GLOB/INP/DEC/ADR/LDI/LDX/STX.
    auto st = Eval([](Asm& a) {
        a.b(opHPI).w(16);
        a.imm(41).lw(opSTO, 0, 4);
        a.lw(opINP, 0, 4);       // 42
        a.b(128 + 4);            // GLOB 4 -> 42
        a.lw(opDEC, 0, 4);       // 41
        a.lw(opADR, 0, 4).op(opLDI); // 41
        a.lw(opADR, 0, 8).imm(0x1FF).op(opSTX);
        a.lw(opADR, 0, 8).imm(0).op(opLDX); // 0xFF
        a.lw(opLOD, 0, 4);
    });
    EXPECT_EQ(st, (V{42, 42, 41, 41, 0xFF, 41}));
}

TEST_F(OpcodeTest, RecursiveCallRestoresTheDisplay)
{
    // proc P (level 2) with argument n at frame offset 0:
    //   if n > 0 then P(n-1);  S := S*10 + n   (S is the global word at offset 4)
    // Each level reads its own n after the inner call: the display is restored.
    Asm a;
    int skip = a.jumpFwd(opJMP);
    const int P = a.pc();
    a.b(opHPI).w(4);
    a.lw(opLOD, 2, 0).imm(0).op(opGT);
    int done = a.jumpFwd(opJPC);
    a.lw(opLOD, 2, 0).imm(1).op(opSUB).b(opARG).b(3);
    a.b(opCAL).b(2).addr(P);
    a.fix(done);
    a.lw(opLOD, 0, 4).imm(10).op(opMUL).lw(opLOD, 2, 0).op(opADD).lw(opSTO, 0, 4);
    a.op(opRET);
    a.fix(skip);
    a.b(opHPI).w(8);
    a.imm(3).b(opARG).b(3);
    a.b(opCAL).b(2).addr(P);
    a.b(opEXIT);
    Prepare(a);
    const std::int32_t heap = M.Store.HeapPtr;
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(M.Store.GetDataWord(M.Display[0] + 4), 123);
    EXPECT_EQ(UserStack(), V{});
    EXPECT_EQ(M.Display[2], 0);
    EXPECT_EQ(M.Store.HeapPtr, heap + 8); // every frame given back
}

TEST_F(OpcodeTest, JsrRtsAndStackDump)
{
    Asm a;
    int skip = a.jumpFwd(opJMP);
    const int sub = a.pc();
    a.imm(7).b(opEXIT); // stop inside the subroutine
    a.fix(skip);
    a.b(opJSR).addr(sub);
    const int ret = a.pc();
    a.b(opEXIT);
    Prepare(a);
    InterpretLoop(M, false);
    TStackDump dump;
    GetStackDump(M, dump);
    ASSERT_EQ(dump.size(), 2u);
    EXPECT_EQ(dump[0].Address, M.Store.ProgCntr);
    EXPECT_EQ(dump[1].Address, ret + 1);
    EXPECT_EQ(UserStack(), (V{ret + 1, 7}));
}

TEST_F(OpcodeTest, ForLoopsAndCaseTests)
{
    struct Case {
        TI2LOpcode op;
        std::int32_t lim, c;
        V stack;
    };
    const Case cases[] = {
        {opFOR, 10, 10, V{10, 1}},   // body runs for c = lim
        {opFOR, 10, 11, V{2}},       // done: lim popped, jump
        {opFORDOWN, 10, 10, V{10, 1}},
        {opFORDOWN, 10, 9, V{2}},
        {opCPJ, 5, 5, V{5, 1}},      // match: selector stays, continue
        {opCPJ, 5, 6, V{5, 2}},      // no match: selector stays, jump
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OpcodeInfo(c.op).Mnemonic) + " " + std::to_string(c.c));
        EXPECT_EQ(Eval([&](Asm& a) {
                      a.imm(c.lim).imm(c.c);
                      int j = a.jumpFwd(c.op);
                      a.imm(1).b(opEXIT);
                      a.fix(j);
                      a.imm(2);
                  }),
                  c.stack);
    }
}

TEST_F(OpcodeTest, MakeArrayLayouts)
{
    struct Case {
        std::int32_t size;
        std::int32_t rows[2]; // offsets of the two rows from P
        std::int32_t end;     // HeapPtr - P afterwards
        std::int32_t stride;  // distance of the pointer slots
    };
    for (const Case& c : {Case{4, {8, 20}, 32, 4}, Case{8, {16, 40}, 64, 8}, Case{1, {8, 11}, 14, 4}}) {
        SCOPED_TRACE(c.size);
        Asm a;
        a.b(opHPI).w(8);
        a.imm(2).imm(3).imm(2).imm(c.size).lw(opADR, 0, 4).op(opMKARRAY).b(opEXIT);
        Prepare(a);
        const std::int32_t P = M.Store.HeapPtr + 8;
        const std::int32_t g = M.Display[0];
        EXPECT_FALSE(InterpretLoop(M, false));
        EXPECT_EQ(M.Store.GetDataWord(g + 4), P);
        EXPECT_EQ(M.Store.GetDataWord(P), P + c.rows[0]);
        EXPECT_EQ(M.Store.GetDataWord(P + c.stride), P + c.rows[1]);
        EXPECT_EQ(M.Store.HeapPtr, P + c.end);
        EXPECT_EQ(M.DimCnt, 2);
        EXPECT_EQ(UserStack(), V{});
    }
    // A failed reservation is error 2.
    Asm big;
    big.b(opHPI).w(4).b(opIMM).w(0x40000000).imm(1).imm(4).lw(opADR, 0, 0).op(opMKARRAY).b(opEXIT);
    Prepare(big);
    try {
        InterpretLoop(M, false);
        FAIL();
    } catch (const TrappableError& e) {
        EXPECT_EQ(e.number(), 2);
        EXPECT_STREQ(e.what(), "Reserve Exceeds Memory");
    }
}

TEST_F(OpcodeTest, RealVariablesAndArrays)
{
    Asm a;
    a.b(opHPI).w(32);
    a.fimm(2.5).lw(opFSTO, 0, 8);
    a.lw(opFLOD, 0, 8).op(opFIX);              // 2
    a.lw(opMARK, 0, 0).op(opDRP).op(opDRP);
    a.lw(opADR, 0, 0).imm(2).op(opTRA).fimm(-1.5).op(opSTT); // real at D0+16 = -1.5
    a.lw(opADR, 0, 0).imm(0).imm(2).op(opTRI).op(opFIX); // TRI a 0 i -> -2 (ties to even)
    a.lw(opADR, 0, 0).imm(1).op(opTRX);         // word at D0+8: low word of 2.5 = 0
    a.b(opEXIT);
    Prepare(a);
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(UserStack(), (V{2, -2, 0}));
    EXPECT_EQ(M.Store.GetDataDouble(M.Display[0] + 16), -1.5);
}

TEST_F(OpcodeTest, StructuresAndBlockMoves)
{
    Asm a;
    a.b(opHPI).w(64);
    // Words 10, 20, 30 at D0+16 .. D0+24 through SSX.
    a.lw(opADR, 0, 16).imm(10).imm(20).imm(30).imm(12).op(opSSX);
    // A pointer to D0+16 in D0+0.
    a.lw(opADR, 0, 0).lw(opADR, 0, 16).op(opSTD);
    // PISA: base D0, size 4, i 1, off 16 -> D0+20 (direct).
    a.lw(opADR, 0, 0).imm(4).imm(1).imm(16).op(opPISA).lw(opADR, 0, 0).op(opSUB);
    // LIIS indirect: word at (word at D0+0) + 2*4 = 30.
    a.lw(opADR, 0, 0).imm(4).imm(2).imm(0).b(opLIIS).b(1);
    // LIBS (always indirect): byte at ptr + 1*4 -> 20.
    a.lw(opADR, 0, 0).imm(4).imm(1).imm(0).op(opLIBS);
    // PIIA: ptr + 0 -> D0+16.
    a.lw(opADR, 0, 0).imm(4).imm(0).imm(0).op(opPIIA).lw(opADR, 0, 0).op(opSUB);
    // LSX: push 2 words from D0+16+4.
    a.lw(opADR, 0, 16).imm(4).imm(1).imm(0).imm(8).op(opLSX);
    // PINS: word at a + b*c = D0+16 + 2*4 -> 30.
    a.lw(opADR, 0, 16).imm(2).imm(4).op(opPINS);
    // SIIS/SIBS: store through an address.
    a.lw(opADR, 0, 32).imm(77).op(opSIIS).lw(opLOD, 0, 32);
    a.b(opEXIT);
    Prepare(a);
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(UserStack(), (V{20, 30, 20, 16, 20, 30, 30, 77}));
    EXPECT_EQ(M.StructSize, 4);
}

TEST_F(OpcodeTest, StructureResultGoesAboveTheHeap)
{
    // SSHP stores HeapPtr into the first global word and the words above HeapPtr,
    // growing the image when they do not fit.
    Asm a;
    a.b(opHPI).w(4).imm(1).imm(2).imm(3).imm(12).op(opSSHP).b(opEXIT);
    Prepare(a);
    const std::int32_t size = M.Store.GetCodeSize();
    ASSERT_TRUE(M.Store.ReserveMemory(size - M.Store.HeapPtr - 10)); // 6 bytes left after HPI 4
    EXPECT_FALSE(InterpretLoop(M, false));
    const std::int32_t hp = M.Store.HeapPtr;
    EXPECT_EQ(M.Store.GetDataWord(M.Display[0]), hp);
    EXPECT_EQ(M.Store.GetDataWord(hp + 8), 3);
    EXPECT_GE(M.Store.GetCodeSize(), hp + 12);
    EXPECT_EQ(UserStack(), V{});
}

TEST_F(OpcodeTest, SegmentAccess)
{
    M.Mem.Allocate(0);
    const std::int32_t s = M.Mem.Allocate(32);
    Asm a;
    a.imm(s).imm(1).b(opIMM).w(0x01020304).op(opSTSI);
    a.imm(s).imm(1).op(opLDSI);
    a.imm(s).imm(4).op(opLDSB);
    a.imm(s).imm(2).fimm(0.1).op(opSTSR).imm(s).imm(2).op(opLDSR).fimm(0.1).op(opFEQ);
    a.imm(s).imm(1).fimm(0.1).op(opSSHORT).imm(s).imm(1).op(opLSHORT).fimm(double(0.1f)).op(opFEQ);
    a.imm(s).imm(31).imm(0x1AB).op(opSTSB).imm(s).imm(31).op(opLDSB);
    a.b(opEXIT);
    EXPECT_FALSE(Run(a));
    EXPECT_EQ(UserStack(), (V{0x01020304, 4, -1, -1, 0xAB}));
    Asm bad;
    bad.imm(s).imm(8).op(opLDSI).b(opEXIT); // bytes 32..35: past the end
    Prepare(bad);
    EXPECT_THROW(InterpretLoop(M, false), FatalRunError);
}

TEST_F(OpcodeTest, StackUnderflowAndGrowth)
{
    Asm a;
    a.op(opDRP).op(opDRP).op(opDRP).op(opDRP).op(opADD).b(opEXIT);
    Prepare(a);
    try {
        InterpretLoop(M, false);
        FAIL();
    } catch (const TrappableError& e) {
        EXPECT_EQ(e.number(), 13);
        EXPECT_STREQ(e.what(), "Stack Underflow");
    }
    // Untrapped: pops give 0 and the stack stays empty.
    Prepare(a);
    M.Traps = 0;
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(M.StackPtr, 1);
    EXPECT_EQ(M.Stack[0].Item, 0);
    EXPECT_EQ(M.ErrorNum, 13);

    // 8192 -> 12288 on the next push.
    Prepare(Asm());
    EXPECT_EQ(M.StackSize, 8192);
    while (M.StackPtr < 8192)
        M.Push(M.StackPtr);
    EXPECT_EQ(M.StackSize, 8192);
    M.Push(1);
    EXPECT_EQ(M.StackSize, 12288);
    EXPECT_EQ(M.StackOffset(0), 1);
    EXPECT_EQ(M.StackOffset(1), 8191);

    // A capacity that cannot grow any more is "Stack Overflow".
    M.MaxStackSize = 12288;
    while (M.StackPtr < 12288)
        M.Push(0);
    try {
        M.Push(0);
        FAIL();
    } catch (const TrappableError& e) {
        EXPECT_EQ(e.number(), 13);
        EXPECT_STREQ(e.what(), "Stack Overflow");
    }
    EXPECT_EQ(M.StackPtr, 12288);
    EXPECT_THROW(M.StackOffset(12288), TrappableError);
}

} // namespace
} // namespace atov::test
