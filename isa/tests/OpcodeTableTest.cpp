// The opcode table against the instruction forms of the listing format, the
// shared decoder against the table, and the semantics' edge cases.
#include "isa/Decode.h"
#include "isa/OpSemantics.h"
#include "isa/Opcodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace atov {
namespace {

struct Form {
    std::vector<int> ops;
    std::vector<TOperand> forms;
    int length;
};

TEST(OpcodeTable, EveryByteHasTheListedFormAndLength)
{
    const std::vector<Form> groups = {
        {{0, 2, 4, 6, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29, 30, 31, 32, 34, 39,
          40, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 61, 62, 63, 64, 65, 66, 67,
          68, 69, 70, 71, 72, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 97, 100, 101, 102, 103,
          104, 105, 106, 107, 108},
         {},
         1},
        {{1, 3, 33, 42, 43, 60}, {otLevel, otOffset}, 6},
        // The increment and decrement step the variable at (level, offset),
        // labelled as CAL's target is.
        {{5, 25, 74}, {otLevel, otAddress}, 6},
        {{7, 8, 11, 24, 37, 38, 73}, {otWordHex}, 5},
        {{9}, {otWordDec}, 5},
        {{10, 12, 96, 98, 99}, {otByteDec}, 2},
        {{36}, {otByteHex}, 2},
        // The interpreter reads LDA's operand as one 4-byte address.
        {{35, 41}, {otAddress}, 5},
        {{44}, {otFloat}, 9},
    };
    std::map<int, const Form*> byOp;
    for (const Form& g : groups)
        for (int op : g.ops) {
            ASSERT_EQ(byOp.count(op), 0u) << op;
            byOp[op] = &g;
        }

    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        const TOpcodeInfo& info = OpcodeInfo(static_cast<std::uint8_t>(op));
        std::vector<TOperand> forms;
        for (TOperand f : info.Forms)
            if (f != otNone) forms.push_back(f);
        if (op >= 128) {
            EXPECT_STREQ(info.Mnemonic, "GLOB");
            EXPECT_EQ(forms, std::vector<TOperand>{otGlobal});
            EXPECT_EQ(info.Bytes, 1);
            EXPECT_TRUE(info.Legal);
        } else if (auto it = byOp.find(op); it != byOp.end()) {
            EXPECT_STRNE(info.Mnemonic, "ERROR");
            EXPECT_EQ(forms, it->second->forms);
            EXPECT_EQ(info.Bytes, it->second->length);
            EXPECT_TRUE(info.Legal);
        } else {
            EXPECT_TRUE((op >= 75 && op <= 79) || (op >= 91 && op <= 95) || (op >= 109 && op <= 127));
            EXPECT_STREQ(info.Mnemonic, "ERROR");
            EXPECT_TRUE(forms.empty());
            EXPECT_EQ(info.Bytes, 1);
            EXPECT_EQ(info.Legal, op == opBREAK);
        }
    }
}

TEST(OpcodeTable, MnemonicsMatchTheEnumeration)
{
    const std::map<TI2LOpcode, std::string> named = {
        {opEXIT, "EXIT"}, {opLOD, "LOD"},   {opCAL, "CAL"},     {opJMP, "JMP"},   {opHPI, "HPI"},
        {opINP, "INP"},   {opLDA, "LDA"},   {opIMS, "IMS"},     {opCEXT, "CEXT"}, {opFIMM, "FIMM"},
        {opMARK, "MARK"}, {opDEC, "DEC"},   {opFORDOWN, "FORDOWN"}, {opABS, "ABS"}, {opFSQR, "FSQR"},
        {opSTRMOD, "STRMOD"}, {opPIIA, "PIIA"}, {opGLOB, "GLOB"},
    };
    for (const auto& [op, name] : named) EXPECT_EQ(OpcodeInfo(op).Mnemonic, name);
}


// The decoder reads every byte to the table's length, refuses what an engine
// may not translate, and reports operands the reference step must judge.
TEST(OpcodeDecoder, ReadsEveryOpcodeToTheTablesLength)
{
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        const TOpcodeInfo& info = OpcodeInfo(static_cast<std::uint8_t>(op));
        // Operands all zero: level 0, target 0 (inside the code).
        std::uint8_t m[16] = {static_cast<std::uint8_t>(op)};
        TDecoded d;
        const TDecodeResult r = DecodeInstruction(m, 0, 16, 4, d);
        if (!info.Legal || info.Flow == flEnd || info.Flow == flBreak) {
            EXPECT_EQ(r, TDecodeResult::None);
            continue;
        }
        ASSERT_EQ(r, TDecodeResult::Ok);
        EXPECT_EQ(d.len, info.Bytes);
        EXPECT_EQ(d.op, op >= opGLOB ? int{opGLOB} : op);
        if (op >= opGLOB) {
            EXPECT_EQ(d.w, op - opGLOB);
        }
        // Cut off by the end of the code.
        EXPECT_EQ(DecodeInstruction(m, 0, info.Bytes - 1u, 4, d), TDecodeResult::None);
    }
}

TEST(OpcodeDecoder, LevelsTargetsAndSignedBytes)
{
    TDecoded d;
    const std::uint8_t lod[] = {opLOD, 3, 0x10, 0, 0, 0};
    EXPECT_EQ(DecodeInstruction(lod, 0, 6, 4, d), TDecodeResult::Ok);
    EXPECT_EQ(d.lvl, 3);
    EXPECT_EQ(d.w, 0x10);
    EXPECT_EQ(DecodeInstruction(lod, 0, 6, 3, d), TDecodeResult::BadOperand);

    // Code targets must lie in [0, end); other words may be anything.
    const std::uint8_t jmpIn[] = {opJMP, 4, 0, 0, 0};
    const std::uint8_t jmpOut[] = {opJMP, 5, 0, 0, 0};
    const std::uint8_t jmpNeg[] = {opJPC, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t calOut[] = {opCAL, 0, 6, 0, 0, 0};
    const std::uint8_t immBig[] = {opIMM, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(DecodeInstruction(jmpIn, 0, 5, 4, d), TDecodeResult::Ok);
    EXPECT_EQ(DecodeInstruction(jmpOut, 0, 5, 4, d), TDecodeResult::BadOperand);
    EXPECT_EQ(DecodeInstruction(jmpNeg, 0, 5, 4, d), TDecodeResult::BadOperand);
    EXPECT_EQ(DecodeInstruction(calOut, 0, 6, 4, d), TDecodeResult::BadOperand);
    EXPECT_EQ(DecodeInstruction(immBig, 0, 5, 4, d), TDecodeResult::Ok);
    EXPECT_EQ(d.w, 0x7FFFFFFF);

    const std::uint8_t ims[] = {opIMS, 0x80};
    ASSERT_EQ(DecodeInstruction(ims, 0, 2, 4, d), TDecodeResult::Ok);
    EXPECT_EQ(d.w, -128);
    EXPECT_EQ(DecodeInstruction(ims, 2, 2, 4, d), TDecodeResult::None); // past the code
}

// Every instruction that may transfer control names its target as a code
// address; the engines check those targets before they run them.
TEST(OpcodeTable, TransfersNameTheirTargets)
{
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        const TOpcodeInfo& info = OpcodeInfo(static_cast<std::uint8_t>(op));
        const bool target = info.Flow == flJump || info.Flow == flBranch || info.Flow == flCall;
        EXPECT_EQ(target, HasCodeTarget(static_cast<std::uint8_t>(op)));
        EXPECT_EQ(TransfersControl(static_cast<std::uint8_t>(op)), target || info.Flow == flReturn);
        EXPECT_TRUE(info.Native != euOwn || info.Threaded == euOwn);
    }
}

TEST(OpSemantics, DivisionAndItsEdges)
{
    struct Case {
        std::int32_t a, b, q, r;
        bool ok;
    };
    for (const Case& c : {Case{7, 2, 3, 1, true}, Case{-7, 2, -3, -1, true}, Case{7, -2, -3, 1, true},
                          Case{INT32_MIN, -1, INT32_MIN, 0, true}, Case{5, 0, INT32_MAX, 0, false},
                          Case{0, 0, INT32_MAX, 0, false}}) {
        sem::TDivision d{};
        EXPECT_EQ(sem::Divide(c.a, c.b, d), c.ok) << c.a << "/" << c.b;
        EXPECT_EQ(d.Quotient, c.q) << c.a << "/" << c.b;
        EXPECT_EQ(d.Remainder, c.r) << c.a << "/" << c.b;
    }
}

TEST(OpSemantics, WrapShiftsComparisonsAndReals)
{
    EXPECT_EQ(sem::Add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(sem::Neg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(sem::Abs(INT32_MIN), INT32_MIN);
    EXPECT_EQ(sem::Asr(-8, 33), -4); // counts modulo 32
    EXPECT_EQ(sem::Lsr(-1, 28), 0xF);
    EXPECT_EQ(sem::Lsl(1, 31), INT32_MIN);
    EXPECT_EQ(sem::SwapBytes(0x11223344), 0x22114433);
    EXPECT_EQ(sem::ExtendByte(0x1FF), -1);
    EXPECT_EQ(sem::IntSqrt(-4), 0);
    EXPECT_EQ(sem::IntSqrt(8), 3);
    EXPECT_EQ(sem::Fix(2.5), 2);
    EXPECT_EQ(sem::Fix(-3.5), -4);
    EXPECT_EQ(sem::Fix(std::nan("")), 0);
    EXPECT_EQ(sem::Fix(4294967296.0 + 7), 7); // the low word of the 64-bit conversion

    const double nan = std::nan("");
    // An unordered pair is neither equal nor greater, but "less or equal" and "less".
    EXPECT_FALSE(sem::CompareReal(opFEQ, nan, 1));
    EXPECT_TRUE(sem::CompareReal(opFNE, nan, 1));
    EXPECT_FALSE(sem::CompareReal(opFGE, nan, 1));
    EXPECT_TRUE(sem::CompareReal(opFLE, nan, 1));
    EXPECT_TRUE(sem::CompareReal(opFLT, nan, 1));
    EXPECT_TRUE(sem::Compare(opLE, 3, 3));
    EXPECT_FALSE(sem::Compare(opLT, 3, 3));

    // Results that raise a status flag are not clean.
    EXPECT_TRUE(sem::ArithClean(opFADD, 1, 2, sem::Arith(opFADD, 1, 2)));
    EXPECT_FALSE(sem::ArithClean(opFMUL, 1e300, 1e300, sem::Arith(opFMUL, 1e300, 1e300)));
    EXPECT_FALSE(sem::ArithClean(opFDIV, 1, 0, sem::Arith(opFDIV, 1, 0)));
    EXPECT_FALSE(sem::ArithClean(opFMUL, 1e-300, 1e-300, sem::Arith(opFMUL, 1e-300, 1e-300)));
    EXPECT_TRUE(sem::ArithClean(opFMUL, 0, 1e-300, sem::Arith(opFMUL, 0, 1e-300)));
    EXPECT_TRUE(sem::ArithClean(opFSUB, 1e-310, 1e-310, sem::Arith(opFSUB, 1e-310, 1e-310)));

    // Of two NaNs a sum or product gives the first operand's, as the
    // processor does (native code computes it so).
    for (int op : {opFADD, opFMUL}) {
        EXPECT_TRUE(std::signbit(sem::Arith(op, -nan, nan))) << op;
        EXPECT_FALSE(std::signbit(sem::Arith(op, nan, -nan))) << op;
        EXPECT_TRUE(std::signbit(sem::Arith(op, 1.0, -nan))) << op;
    }
}

} // namespace
} // namespace atov
