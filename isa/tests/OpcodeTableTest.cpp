// The opcode table against the instruction forms of the listing format.
#include "isa/Opcodes.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace atov
