// The fast engine (threaded, and with native code) against the reference
// engine: the same program on each
// must leave the same output, image, stack, error, LastPC and instruction
// count. The programs here aim at the places where the fast engine does
// something of its own: fused instructions, errors inside them, real results
// that need the floating-point status, stack limits, writes into the code,
// and the time slice.
#include "EngineRun.h"
#include "TestProgram.h"

namespace atov::test {
namespace {

class EngineTest : public RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        // 8: write the top word (the item below it is the device), 9: a line end.
        InstallIntrinsics({{8,
                            [this] {
                                output += std::to_string(M.Pop());
                                output += ' ';
                                M.Pop();
                            }},
                           {9, [this] {
                                M.Pop();
                                output += '\n';
                            }},
                           // 10: which string form STRMOD chose.
                           {10, [this] { output += M.UseMSBStrings ? "msb " : "zero "; }}});
    }

    // Runs `a` on both engines; every visible result must agree. Returns the
    // reference's outcome.
    EngineOutcome Same(const Asm& a, const std::function<void()>& setup = {})
    {
        output.clear();
        const std::uint64_t polls0 = pump.polls();
        EngineOutcome ref = RunOnEngine(M, TEngine::Reference, a.text(), setup);
        refOutput = output;
        refPolls = pump.polls() - polls0;
        EXPECT_TRUE(ref.loaded);
        // The fast engine with native code and without it.
        for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
            SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
            output.clear();
            const std::uint64_t polls1 = pump.polls();
            EngineOutcome fast = RunOnEngine(M, engine, a.text(), setup);
            EXPECT_EQ(ref, fast) << "reference: " << ref.describe() << "\nfast:      " << fast.describe();
            EXPECT_EQ(refOutput, output);
            EXPECT_EQ(refPolls, pump.polls() - polls1);
        }
        return ref;
    }

    std::string refOutput;
    std::uint64_t refPolls = 0;
};

constexpr int G(int i) { return 4 * i; } // global word i

Asm& print(Asm& a, int off) { return a.imm(0).lw(opLOD, 0, off).cml(8); }
Asm& printReal(Asm& a, int off, double scale)
{
    return a.imm(0).lw(opFLOD, 0, off).fimm(scale).op(opFMUL).op(opFIX).cml(8);
}
// Code address -> image index (code starts at image index 1).
std::int32_t At(int codeAddr) { return codeAddr + 1; }

TEST_F(EngineTest, FusedIntegerSequencesGiveTheReferenceResults)
{
    Asm a;
    a.b(opHPI).w(128);
    a.imm(0).lw(opSTO, 0, G(1));                                    // i := 0
    a.imm(7).lw(opSTO, 0, G(2));                                    // s := 7
    a.lw(opADR, 0, G(16)).lw(opSTO, 0, G(9));                       // p := addr of words 16..
    const int top = a.pc();
    a.lw(opLOD, 0, G(1)).imm(40).op(opLT);                          // while i < 40
    const int done = a.jumpFwd(opJPC);
    a.lw(opLOD, 0, G(2)).lw(opLOD, 0, G(1)).op(opADD).lw(opSTO, 0, G(2)); // s := s + i
    a.lw(opLOD, 0, G(2)).imm(3).op(opSUB).lw(opSTO, 0, G(4));       // t := s - 3
    a.lw(opLOD, 0, G(4)).lw(opSTO, 0, G(5));                        // u := t
    a.lw(opLOD, 0, G(2)).lw(opLOD, 0, G(1)).op(opLT);               // if s < i
    const int skip = a.jumpFwd(opJPC);
    a.lw(opLOD, 0, G(6)).imm(1000).op(opADD).lw(opSTO, 0, G(6));    // k := k + 1000
    a.fix(skip);
    a.lw(opLOD, 0, G(1)).imm(7).op(opAND).lw(opSTO, 0, G(7));       // j := i & 7
    a.lw(opLOD, 0, G(9)).lw(opLOD, 0, G(7)).op(opDBA).lw(opLOD, 0, G(2)).op(opSTD); // p(j) := s
    a.lw(opLOD, 0, G(9)).lw(opLOD, 0, G(7)).op(opDBX);              // acc := acc + p(j)
    a.lw(opLOD, 0, G(8)).op(opADD).lw(opSTO, 0, G(8));
    a.lw(opLOD, 0, G(9)).lw(opLOD, 0, G(1)).op(opLDX).imm(5).op(opADD).imm(100).op(opGE); // byte test
    a.lw(opLOD, 0, G(9)).lw(opLOD, 0, G(7)).op(opADD).imm(-3).op(opSTX);     // a byte into p
    a.lw(opLOD, 0, G(8)).op(opEOR).lw(opSTO, 0, G(10));
    a.lw(opLOD, 0, G(1)).imm(3).op(opMUL).lw(opLOD, 0, G(2)).op(opLT); // compare and branch on the stack
    const int skip2 = a.jumpFwd(opJPC);
    a.lw(opINP, 0, G(11)).op(opDRP);
    a.fix(skip2);
    a.lw(opLOD, 0, G(2)).imm(-3).op(opDIV).op(opREM).lw(opSTO, 0, G(12));
    a.lw(opINP, 0, G(1)).op(opDRP);                                 // i := i + 1
    a.jump(opJMP, top);
    a.fix(done);
    for (int v : {1, 2, 4, 5, 6, 8, 10, 11, 12})
        print(a, G(v));
    a.op(opRET);
    Same(a);
    EXPECT_EQ(refOutput.substr(0, 7), "40 787 ");
}

TEST_F(EngineTest, StringModeIsSetAsByTheReference)
{
    Asm a;
    a.b(opSTRMOD).b(1).cml(10).b(opSTRMOD).b(0).cml(10).b(opSTRMOD).b(7).cml(10).op(opRET);
    Same(a, [this] { M.UseMSBStrings = false; });
    EXPECT_EQ(refOutput, "msb zero msb ");
}

TEST_F(EngineTest, FusedRealSequencesGiveTheReferenceResults)
{
    Asm a;
    a.b(opHPI).w(64);
    a.fimm(1.5).lw(opFSTO, 0, 8);                                      // x := 1.5
    a.fimm(0.25).lw(opFSTO, 0, 16);                                    // y := 0.25
    const int top = a.pc();
    a.lw(opLOD, 0, G(1)).imm(30).op(opLT);
    const int done = a.jumpFwd(opJPC);
    a.lw(opFLOD, 0, 8).lw(opFLOD, 0, 16).op(opFMUL).lw(opFSTO, 0, 24); // z := x * y
    a.lw(opFLOD, 0, 24).lw(opFLOD, 0, 8).op(opFADD).lw(opFSTO, 0, 8);  // x := z + x
    a.lw(opFLOD, 0, 8).fimm(1.1).op(opFMUL).lw(opFSTO, 0, 8);          // x := x * 1.1
    a.lw(opFLOD, 0, 16).lw(opFLOD, 0, 24).op(opFDIV).lw(opFSTO, 0, 16); // y := y / z
    a.lw(opFLOD, 0, 8).lw(opFLOD, 0, 16).op(opFSUB).lw(opFLOD, 0, 24).op(opFADD).lw(opFSTO, 0, 32);
    a.lw(opFLOD, 0, 8).op(opFNEG).lw(opFLOD, 0, 16).op(opFABS).op(opFMUL).lw(opFSTO, 0, 40);
    a.lw(opFLOD, 0, 8).fimm(1000.0).op(opFGT);
    const int skip = a.jumpFwd(opJPC);
    a.lw(opFLOD, 0, 8).lw(opFSTO, 0, 48);                             // w := x
    a.lw(opLOD, 0, G(1)).op(opFLOAT).lw(opFLOD, 0, 48).op(opFLE).lw(opSTO, 0, 56);
    a.fix(skip);
    a.lw(opINP, 0, G(1)).op(opDRP);
    a.jump(opJMP, top);
    a.fix(done);
    for (int off : {8, 16, 24, 32, 40, 48})
        printReal(a, off, 1000.0);
    print(a, 56);
    a.op(opRET);
    Same(a);
}

// A loop that keeps its variables in registers, where a variable's value
// read earlier is still on the stack when the variable changes (a store, an
// increment, a real's store): the earlier value is the one used.
TEST_F(EngineTest, ValuesReadBeforeAVariableChangesKeepTheirValue)
{
    Asm a;
    a.b(opHPI).w(64);
    a.imm(0).lw(opSTO, 0, G(1)).imm(3).lw(opSTO, 0, G(2)).imm(0).lw(opSTO, 0, G(3));
    a.fimm(0.5).lw(opFSTO, 0, 32).fimm(0.0).lw(opFSTO, 0, 40);
    const int top = a.pc();
    a.lw(opLOD, 0, G(1)).imm(40).op(opLT);                             // while i < 40
    const int done = a.jumpFwd(opJPC);
    a.lw(opLOD, 0, G(2));                                              // old s
    a.lw(opLOD, 0, G(2)).lw(opLOD, 0, G(1)).op(opADD).lw(opSTO, 0, G(2)); // s := s + i
    a.lw(opLOD, 0, G(3)).op(opADD).lw(opSTO, 0, G(3));                 // t := old s + t
    a.lw(opLOD, 0, G(1));                                              // old i
    a.lw(opINP, 0, G(1)).op(opDRP);                                    // i := i + 1
    a.lw(opLOD, 0, G(3)).op(opEOR).lw(opSTO, 0, G(3));                 // t := old i xor t
    a.lw(opFLOD, 0, 32);                                               // old x
    a.lw(opFLOD, 0, 32).fimm(1.25).op(opFMUL).lw(opFSTO, 0, 32);       // x := x * 1.25
    a.op(opFNEG).lw(opFLOD, 0, 40).op(opFADD).lw(opFSTO, 0, 40);       // y := y - old x
    a.jump(opJMP, top);
    a.fix(done);
    for (int v : {1, 2, 3})
        print(a, G(v));
    printReal(a, 32, 1000.0);
    printReal(a, 40, 1000.0);
    a.op(opRET);
    Same(a);
}

// A run-time error inside a fused instruction is reported at the
// instruction that failed, with the reference's number, text and state;
// with the error untrapped both engines go on alike.
TEST_F(EngineTest, ErrorsInsideFusedInstructionsAreTheReferences)
{
    struct Case {
        const char* name;
        double x, y;           // stored at 8 and 16 first
        int kind;              // program shape below
        int expectNumber;      // 0: a fatal error, not a trappable one
    };
    const Case cases[] = {
        {"product overflows", 1e300, 1e300, 0, 7},
        {"product underflows", 1e-300, 1e-300, 0, 8},
        {"quotient by zero", 2.0, 0.0, 1, 6},
        {"sum overflows before the store", -1e308, -1e308, 2, 7},
        {"constant operand overflows", 1e308, 0, 3, 7},
        {"sum of a product overflows", 1e308, 1e154, 6, 7},
        {"constant times variable overflows", 1e308, 0, 7, 7},
        {"multiply-add overflows in the add", 1e308, 1e154, 8, 7},
        {"word element out of range", 0, 0, 4, 0},
        {"real element out of range", 0, 0, 9, 0},
        {"variable outside the image", 0, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool trapped : {true, false}) {
            Asm a;
            a.b(opHPI).w(64);
            a.fimm(c.x).lw(opFSTO, 0, 8).fimm(c.y).lw(opFSTO, 0, 16);
            a.lw(opADR, 0, 32).lw(opSTO, 0, 24).imm(100000000).lw(opSTO, 0, 28);
            int failing = 0;
            switch (c.kind) {
            case 0: // FLOD FLOD FMUL (FSTO)
                a.lw(opFLOD, 0, 8).lw(opFLOD, 0, 16);
                failing = a.pc();
                a.op(opFMUL).lw(opFSTO, 0, 40);
                break;
            case 1: // FLOD FIMM FDIV
                a.lw(opFLOD, 0, 8).fimm(0.0);
                failing = a.pc();
                a.op(opFDIV).lw(opFSTO, 0, 40);
                break;
            case 2: // FADD FSTO after unfused operands
                a.lw(opFLOD, 0, 8).op(opFNEG).op(opFNEG).lw(opFLOD, 0, 16).op(opFNEG).op(opFNEG);
                failing = a.pc();
                a.op(opFADD).lw(opFSTO, 0, 40);
                break;
            case 3: // FIMM FMUL
                a.lw(opFLOD, 0, 8).op(opFNEG).fimm(10.0);
                failing = a.pc();
                a.op(opFMUL).lw(opFSTO, 0, 40);
                break;
            case 6: // x FLOD FLOD FMUL FADD
                a.lw(opFLOD, 0, 8).op(opFNEG).op(opFNEG).lw(opFLOD, 0, 16).lw(opFLOD, 0, 16).op(opFMUL);
                failing = a.pc();
                a.op(opFADD).lw(opFSTO, 0, 40);
                break;
            case 7: // FIMM FLOD FMUL
                a.fimm(10.0).lw(opFLOD, 0, 8);
                failing = a.pc();
                a.op(opFMUL).lw(opFSTO, 0, 40);
                break;
            case 8: // x y z FMUL FADD
                a.lw(opFLOD, 0, 8).op(opFNEG).op(opFNEG).lw(opFLOD, 0, 16).op(opFNEG).op(opFNEG);
                a.lw(opFLOD, 0, 16).op(opFNEG).op(opFNEG).op(opFMUL);
                failing = a.pc();
                a.op(opFADD).lw(opFSTO, 0, 40);
                break;
            case 9: // FLOD LOD TRI with a far index
                a.lw(opFLOD, 0, 24).lw(opLOD, 0, 28);
                failing = a.pc();
                a.op(opTRI).lw(opFSTO, 0, 40);
                break;
            case 4: // LOD LOD DBX with a far index
                a.lw(opLOD, 0, 24).lw(opLOD, 0, 28);
                failing = a.pc();
                a.op(opDBX).lw(opSTO, 0, 40);
                break;
            case 5: // LOD IMS ADD STO on a level whose display entry is far away
                failing = a.pc();
                a.lw(opLOD, 0, G(100000000)).imm(1).op(opADD).lw(opSTO, 0, G(100000000));
                break;
            }
            printReal(a, 40, 1.0);
            a.op(opRET);
            EngineOutcome o = Same(a, trapped ? std::function<void()>{} : std::function<void()>{[this] { M.Traps = 0; }});
            if (trapped || c.expectNumber == 0) {
                EXPECT_EQ(o.lastPC, At(failing));
                EXPECT_EQ(o.errorNumber, c.expectNumber == 0 ? -1 : c.expectNumber) << o.error;
            } else {
                EXPECT_EQ(o.error, "");
                EXPECT_EQ(o.errorNum, c.expectNumber);
            }
        }
    }
}

// A loop counting the global word 0 from 0 up to n: openLoop starts it (its
// test), closeLoop ends its body (the count, the jump back, the way out).
struct CountedLoop {
    int top = 0, done = 0;
};
CountedLoop openLoop(Asm& a, int n)
{
    CountedLoop l;
    l.top = a.pc();
    a.lw(opLOD, 0, 0).imm(n).op(opLT);
    l.done = a.jumpFwd(opJPC);
    return l;
}
void closeLoop(Asm& a, const CountedLoop& l)
{
    a.lw(opINP, 0, 0).op(opDRP);
    a.jump(opJMP, l.top);
    a.fix(l.done);
}

// Words of the code itself changed by the program: the next execution of
// the changed instruction sees the new bytes, whichever way they were
// written.
TEST_F(EngineTest, SelfModifyingCodeRunsAsWritten)
{
    for (int how = 0; how < 4; ++how) {
        SCOPED_TRACE(how);
        Asm a;
        a.b(opHPI).w(16);
        const CountedLoop loop = openLoop(a, 6);
        const int target = a.pc() + 3; // the word operand of the IMM below
        a.imm(0).b(opIMM).w(1000).cml(8);
        const int target2 = a.pc() + 5; // an IMM fused with the ADD after it
        a.imm(0).imm(5).b(opIMM).w(1000).op(opADD).cml(8);
        // Add 1 to the operand at `target` (image index target + 1).
        switch (how) {
        case 0: // LOD IMS ADD STO through display level 3, whose entry is 0
            a.lw(opLOD, 3, At(target)).imm(1).op(opADD).lw(opSTO, 3, At(target));
            break;
        case 1: // STD
            a.imm(At(target)).imm(At(target)).op(opLDI).imm(1).op(opADD).op(opSTD);
            break;
        case 2: // STX on the low byte
            a.imm(At(target)).imm(At(target)).imm(0).op(opLDX).imm(1).op(opADD).op(opSTX);
            break;
        case 3: // an intrinsic writes it
            a.cml(30);
            break;
        }
        // And the second IMM through its own entry: INP at level 3.
        a.lw(opINP, 3, At(target2)).op(opDRP);
        closeLoop(a, loop);
        a.op(opRET);
        intrinsics[30] = [this, t = At(target)] { M.Program->SetDataWord(t, M.Program->GetDataWord(t) + 1); };
        Same(a);
        EXPECT_EQ(refOutput, "1000 1005 1001 1006 1002 1007 1003 1008 1004 1009 1005 1010 ");
    }
}

// A loop that rewrites a constant of its own body in every pass: its
// translation and native code are dropped each time (after a while the run
// compiles no more), and the results stay the reference's.
TEST_F(EngineTest, CodeRewrittenInEveryPassOfALoop)
{
    Asm a;
    a.b(opHPI).w(16);
    const CountedLoop loop = openLoop(a, 40);
    const int target = a.pc() + 1; // the word operand of the IMM below
    a.b(opIMM).w(1000).lw(opLOD, 0, G(1)).op(opADD).lw(opSTO, 0, G(1));
    a.lw(opINP, 3, At(target)).op(opDRP); // display level 3 is 0: an image index
    closeLoop(a, loop);
    print(a, G(1));
    a.op(opRET);
    Same(a);
    EXPECT_EQ(refOutput, "40780 "); // 1000 + 1001 + ... + 1039
}

// A short procedure called in a loop is compiled into its caller's code:
// its results, an error inside it (the frame as the call left it), a read
// of its level far beyond its frame, and a rewrite of its own code in every
// pass (the caller's code is dropped with it) are the reference's.
TEST_F(EngineTest, ShortProceduresCompiledIntoTheirCallers)
{
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        Asm a;
        a.b(opHPI).w(16);
        const int main = a.jumpFwd(opJMP);
        // P(X, Y): the global word 1 := (X + 1000) / Y, the remainder in word 2.
        const int proc = a.pc();
        a.b(opHPI).w(8);
        const int constant = a.pc() + 7; // the word operand of the IMM below
        a.lw(opLOD, 1, 0).b(opIMM).w(1000).op(opADD).lw(opLOD, 1, 4).op(opDIV).lw(opSTO, 0, G(1));
        a.imm(0).op(opREM).lw(opSTO, 0, G(2));
        if (variant == 3)
            a.lw(opLOD, 1, 0x10000).lw(opSTO, 0, G(2)); // beyond its frame: outside the image after 16 passes
        a.op(opRET);
        const int grow = a.pc(); // a procedure that makes the image 128K bigger
        a.b(opHPI).w(0x20000).op(opRET);
        a.fix(main);
        if (variant == 3)
            a.b(opCAL).b(1).addr(grow);
        const CountedLoop loop = openLoop(a, 40);
        if (variant == 3) { // the heap grows in every pass; level 1 read before the call too
            a.b(opHPI).w(0x1000);
            a.lw(opLOD, 1, 0).lw(opLOD, 1, 4).op(opADD).op(opDRP);
        }
        a.lw(opLOD, 0, 0).imm(variant == 2 ? 30 : 50).lw(opLOD, 0, 0).op(opSUB).b(opARG).b(7);
        a.b(opCAL).b(1).addr(proc);
        a.lw(opLOD, 0, G(1)).lw(opLOD, 0, G(3)).op(opADD).lw(opLOD, 0, G(2)).op(opADD).lw(opSTO, 0, G(3));
        if (variant == 1)
            a.lw(opINP, 3, At(constant)).op(opDRP); // display level 3 is 0: an image index
        closeLoop(a, loop);
        print(a, G(3));
        a.op(opRET);
        const EngineOutcome o = Same(a);
        if (variant == 2)
            EXPECT_EQ(o.errorNumber, 1) << o.describe(); // the division by zero, inside the procedure
        else if (variant == 3)
            EXPECT_EQ(o.lastPC, At(proc + 39)) << o.describe(); // the read beyond the frame
        else
            EXPECT_EQ(refOutput, variant == 0 ? "2171 " : "2220 ");
    }
}

// A procedure's first block, entered by a CAL, reads its frame from the heap
// pointer: recursion through it, with the stack running out and with time
// slices running out inside it, and the same procedure entered by a jump
// (its display entry not at the heap pointer) or called at another level
// give the reference's results.
TEST_F(EngineTest, ProceduresReadTheirFrameWhereTheCallLeftIt)
{
    for (int variant = 0; variant < 6; ++variant) {
        SCOPED_TRACE(variant);
        Asm a;
        a.b(opHPI).w(16);
        const int main = a.jumpFwd(opJMP);
        // P(X, Y): X = 0: the global word 1 := Y; else P(X - 1, Y + 3), then
        // the word 1 := it + X.
        const int proc = a.pc();
        a.b(opHPI).w(8);
        a.lw(opLOD, 1, 0).imm(0).op(opEQ);
        const int rec = a.jumpFwd(opJPC);
        a.lw(opLOD, 1, 4).lw(opSTO, 0, G(1)).op(opRET);
        a.fix(rec);
        const int second = a.pc();
        a.lw(opLOD, 1, 0).imm(1).op(opSUB).lw(opLOD, 1, 4).imm(3).op(opADD).b(opARG).b(7);
        a.b(opCAL).b(1).addr(proc);
        a.lw(opLOD, 0, G(1)).lw(opLOD, 1, 0).op(opADD).lw(opSTO, 0, G(1)).op(opRET);
        // A frame of level 1 on the stack (the display entry as it is, a
        // return to the RET after the jump), then a jump to `to`.
        auto jumpInto = [&a](int to) {
            const int back = a.pc() + 2 + 6 + 5 + 5;
            a.imm(1).lw(opADR, 1, 0).b(opIMM).addr(back).jump(opJMP, to);
            EXPECT_EQ(a.pc(), back);
            a.op(opRET);
        };
        // Q: goes into P by a jump, with a frame of its own making (P sees
        // X = 0 in Q's frame, 4 where the heap pointer is).
        const int q = a.pc();
        a.b(opHPI).w(8).imm(0).lw(opSTO, 1, 0).imm(4).imm(9).b(opARG).b(7);
        jumpInto(proc);
        // R: goes into P's second block by a jump, with a bigger frame
        // (X = 2 in R's frame, 50 where P's frame would be).
        const int r = a.pc();
        a.b(opHPI).w(16).imm(2).lw(opSTO, 1, 0).imm(7).lw(opSTO, 1, 4).imm(50).lw(opSTO, 1, 8);
        jumpInto(second);
        // T: no frame of its own, calls P(0, 5) at level 2 (level 1's
        // display entry is the heap pointer too; P returns from its first
        // block).
        const int tt = a.pc();
        a.imm(0).imm(5).b(opARG).b(7).b(opCAL).b(2).addr(proc).op(opRET);
        a.fix(main);
        std::function<void()> setup;
        if (variant == 0) {
            for (int n : {0, 1, 25}) {
                a.imm(n).imm(5).b(opARG).b(7).b(opCAL).b(1).addr(proc);
                print(a, G(1));
            }
        } else if (variant == 1) {
            a.b(opIMM).w(100000).imm(0).b(opARG).b(7).b(opCAL).b(1).addr(proc);
            print(a, G(1));
            setup = [this] { M.MaxStackSize = 9000; };
        } else if (variant == 2) {
            a.imm(3000).imm(1).b(opARG).b(7).b(opCAL).b(1).addr(proc);
            print(a, G(1));
            M.TimeSlice = 777;
        } else {
            a.imm(20).imm(5).b(opARG).b(7).b(opCAL).b(1).addr(proc); // P compiled first
            for (int k = 0; k < 3; ++k) {
                a.b(opCAL).b(1).addr(variant == 3 ? q : variant == 4 ? r : tt);
                print(a, G(1));
            }
        }
        a.op(opRET);
        const EngineOutcome o = Same(a, setup);
        M.TimeSlice = 1000000;
        M.MaxStackSize = std::int32_t{1} << 26;
        if (variant == 0) {
            EXPECT_EQ(refOutput, "5 9 405 ");
        } else if (variant == 1) {
            EXPECT_EQ(o.error, "Stack Overflow");
        } else if (variant == 2) {
            EXPECT_EQ(refOutput, "4510501 ");
        } else if (variant == 3) {
            EXPECT_EQ(refOutput, "5 5 5 ");
        } else if (variant == 4) {
            EXPECT_EQ(refOutput, "16 16 16 ");
        } else {
            EXPECT_EQ(refOutput, "5 5 5 ");
        }
    }
}

// Code compiled while level 0's display entry was one place reaches level
// 0's variables at fixed places only while it still is: a procedure called
// at level 0 with a new frame each time (the heap grows between calls)
// updates its own frame, not the one it was compiled with.
TEST_F(EngineTest, LevelZeroVariablesWhereverItsFrameIs)
{
    Asm a;
    a.b(opHPI).w(16);
    const int main = a.jumpFwd(opJMP);
    // P: words beyond its frame: word 3 := word 0 + 1; word 2 := word 3 +
    // word 2 (word 3 of the call before), printed.
    const int proc = a.pc();
    a.b(opHPI).w(8);
    a.lw(opLOD, 0, 0).imm(1).op(opADD).lw(opSTO, 0, 12);
    a.lw(opLOD, 0, 12).lw(opLOD, 0, 8).op(opADD).lw(opSTO, 0, 8);
    a.imm(0).lw(opLOD, 0, 8).cml(8).op(opRET);
    a.fix(main);
    const CountedLoop loop = openLoop(a, 5);
    a.b(opHPI).w(4).imm(7).b(opARG).b(3); // the next frame starts with 7
    a.b(opCAL).b(0).addr(proc);
    a.lw(opLOD, 0, G(1)).imm(1).op(opADD).lw(opSTO, 0, G(1));
    closeLoop(a, loop);
    print(a, G(1));
    a.op(opRET);
    Same(a);
    EXPECT_EQ(refOutput, "8 16 16 16 16 5 ");
}

// Native code keeps the remainder of a division in its own machine, where
// intrinsics read and set it.
TEST_F(EngineTest, TheRemainderInNativeCodeIsTheMachines)
{
    intrinsics[40] = [this] { output += std::to_string(M.Remainder) + ' '; };
    intrinsics[41] = [this] { M.Remainder = 42; };
    Asm a;
    a.b(opHPI).w(16);
    const CountedLoop loop = openLoop(a, 3000);
    a.lw(opLOD, 0, 0).imm(17).op(opADD).lw(opLOD, 0, G(2)).imm(5).op(opADD).op(opDIV).lw(opSTO, 0, G(1));
    closeLoop(a, loop);
    a.cml(40).cml(41).imm(0).op(opREM).lw(opSTO, 0, G(3));
    print(a, G(1));
    print(a, G(3));
    a.op(opRET);
    Same(a);
    EXPECT_EQ(refOutput, "1 603 42 ");
}

TEST_F(EngineTest, StackLimitsAndUnderflowAreTheReferences)
{
    // Endless recursion: the stack grows until its limit, then "Stack
    // Overflow" at the call (untrapped: pushes are lost and it goes on).
    for (bool trapped : {true, false}) {
        Asm a;
        const int top = a.pc();
        a.b(opHPI).w(8).imm(1).b(opARG).b(3).b(opCAL).b(1).addr(top);
        a.op(opRET);
        M.TimeSlice = 20000;
        pump.add([] {});
        pump.add([this] { KillProgram(M); });
        pump.add([] {});
        pump.add([this] { KillProgram(M); });
        EngineOutcome o = Same(a, [this, trapped] {
            M.MaxStackSize = 9000;
            if (!trapped)
                M.Traps = 0;
        });
        if (trapped) {
            EXPECT_EQ(o.error, "Stack Overflow");
        }
    }
    // Popping the main frame's items and more.
    for (bool trapped : {true, false}) {
        Asm a;
        a.op(opDRP).op(opDRP).op(opDRP).imm(1).op(opADD).imm(4).op(opLT);
        const int j = a.jumpFwd(opJPC);
        a.fix(j);
        a.lw(opLOD, 0, 0).imm(2).op(opADD).lw(opSTO, 0, 4).op(opRET);
        EngineOutcome o = Same(a, trapped ? std::function<void()>{} : std::function<void()>{[this] { M.Traps = 0; }});
        if (trapped) {
            EXPECT_EQ(o.error, "Stack Underflow");
        }
    }
}

TEST_F(EngineTest, CallsReturnsAndJumpsOutsideTheCode)
{
    // fib(15) through CAL, ARG, RET and a function result in the global word.
    Asm a;
    EmitRecursiveFib(a, 15);
    print(a, 0);
    // JSR/RTS, then a return to an address in the heap, then one outside the image.
    const int sub = a.jumpFwd(opJSR);
    a.imm(0).b(opIMM).w(0x7FFFFFF0).op(opRTS);
    a.fix(sub);
    a.op(opRTS);
    EngineOutcome o = Same(a);
    EXPECT_EQ(refOutput, "610 ") << o.describe();
}

// Native code keeps the items a block pushes in registers (more than fit,
// so some go back to memory early) and writes them back when an instruction
// fails: the stack the error leaves, or the run goes on with, is the
// reference's. The last case reads a variable far outside the image after
// a store in the same block, which the block's own entry check catches.
TEST_F(EngineTest, ItemsHeldInRegistersAreWrittenBackOnErrors)
{
    for (int fault = 0; fault < 4; ++fault) {
        for (bool trapped : {true, false}) {
            SCOPED_TRACE(testing::Message() << "fault " << fault << (trapped ? " trapped" : ""));
            Asm a;
            a.b(opHPI).w(64);
            a.imm(3).lw(opSTO, 0, G(1));
            a.fimm(1.5).lw(opFSTO, 0, G(2));
            const int body = a.jumpFwd(opJMP); // the rest is one block
            a.fix(body);
            for (int i = 0; i < 12; ++i)
                a.lw(opLOD, 0, G(1)).imm(i).op(opADD);
            for (int i = 0; i < 16; ++i)
                a.lw(opFLOD, 0, G(2)).fimm(i).op(opFMUL);
            int failing = 0;
            switch (fault) {
            case 0: // outside the image
                a.imm(0).b(opIMM).w(0x7FFFFFF0);
                failing = a.pc();
                a.op(opDBX).op(opDRP);
                break;
            case 1: // integer division by 0
                a.imm(7).imm(0);
                failing = a.pc();
                a.op(opDIV).op(opDRP);
                break;
            case 2: // real division by 0 (the result is on the stack when it fails)
                a.lw(opFLOD, 0, G(2)).fimm(0.0);
                failing = a.pc();
                a.op(opFDIV).op(opDRP).op(opDRP);
                break;
            case 3: // a variable far outside
                failing = a.pc();
                a.lw(opLOD, 0, 0xF00000).op(opDRP);
                break;
            }
            for (int i = 0; i < 15; ++i)
                a.op(opFADD);
            a.op(opFIX);
            for (int i = 0; i < 12; ++i)
                a.op(opADD);
            a.lw(opSTO, 0, G(10));
            print(a, G(10));
            a.op(opRET);
            EngineOutcome o = Same(a, trapped ? std::function<void()>{} : std::function<void()>{[this] { M.Traps = 0; }});
            if (trapped || fault == 0 || fault == 3) {
                EXPECT_EQ(o.lastPC, At(failing)) << o.describe();
                EXPECT_EQ(o.stack.size(), 3u + 12 + 32 + (fault == 2 ? 2 : 0)) << o.describe();
            } else {
                EXPECT_EQ(refOutput, "282 ") << o.describe(); // 3 * 12 + 66 + 1.5 * 120
            }
        }
    }
}

// Intrinsics called from native code may move the stack and the image; the
// code after the call goes on with both where they are now.
TEST_F(EngineTest, IntrinsicsThatMoveTheStackAndTheImage)
{
    constexpr int pushed = 20000;
    intrinsics[31] = [this] {
        M.ReserveMemory(1 << 20);
        for (int i = 0; i < pushed; ++i)
            M.Push(i);
    };
    Asm a;
    a.b(opHPI).w(64);
    a.imm(5).lw(opSTO, 0, G(1));
    a.cml(31);
    // Sum the pushed items: DRP them while counting.
    const int top = a.pc();
    a.lw(opLOD, 0, G(2)).b(opIMM).w(pushed).op(opLT);
    const int done = a.jumpFwd(opJPC);
    a.lw(opLOD, 0, G(3)).op(opADD).lw(opSTO, 0, G(3)).lw(opINP, 0, G(2)).op(opDRP).jump(opJMP, top);
    a.fix(done);
    // A word in the newly reserved heap.
    a.lw(opADR, 0, (1 << 20) - 64).imm(42).op(opSTD);
    a.lw(opLOD, 0, (1 << 20) - 64).lw(opLOD, 0, G(1)).op(opADD).lw(opSTO, 0, G(4));
    print(a, G(3));
    print(a, G(4));
    a.op(opRET);
    Same(a);
    EXPECT_EQ(refOutput, std::to_string(std::int64_t{pushed} * (pushed - 1) / 2) + " 47 ");
}

// The event pump runs every TimeSlice instructions in a loop without calls,
// at the same instruction as in the reference, and a stop there ends the run
// at once.
TEST_F(EngineTest, TimeSlicePumpingInATightLoopAndStop)
{
    Asm a;
    a.b(opHPI).w(8);
    const int top = a.pc();
    a.lw(opLOD, 0, 0).imm(1).op(opADD).lw(opSTO, 0, 0).jump(opJMP, top);
    M.TimeSlice = 1000;
    for (int i = 0; i < 3; ++i) { // one stop for each engine
        pump.add([] {});
        pump.add([] {});
        pump.add([this] { KillProgram(M); });
    }
    EngineOutcome o = Same(a);
    EXPECT_EQ(o.instructions, 3000u);
    EXPECT_EQ(refPolls, 3u);
    EXPECT_EQ(o.error, "");

    // Through RunProgram (the fast engine) with the stop from the pump.
    ASSERT_TRUE(M.FastEngineSelected());
    pump.requestStop();
    const std::uint32_t before = M.LoopCount;
    RunProgram(M, a.text(), nullptr);
    EXPECT_EQ(M.LoopCount - before, 1000u);
}

} // namespace
} // namespace atov::test
