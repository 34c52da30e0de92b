/*
 * Pins down the intrinsic table with fixed expected values. It checks slot numbering, which slots
 * are empty or in the real group, the signature letters and the prototypes built from them, and
 * name lookup. It also checks the code declaration text in plain and prototype form, and that the
 * rows of IntrinsicPaths agree with the slots they name.
 */
#include "library/table/IntrinsicTable.h"
#include "isa/IntrinsicPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace atov;

TEST(IntrinsicTable, SlotsAreNumberedAndEmptySlotsCount)
{
    int empty = 0;
    for (int i = 0; i < IntCnt; ++i) {
        // Each entry's Inx must equal its position, so a slot number can index IntrinArray
        // directly.
        EXPECT_EQ(IntrinArray[i].Inx, i);
        if (!IntrinArray[i].Used)
            ++empty;
    }
    // 65 slots are not in use.
    EXPECT_EQ(empty, 65);
    for (int i : {86, 87, 97, 137}) {
        EXPECT_STREQ(IntrinArray[i].Name, "?");
        EXPECT_STREQ(IntrinArray[i].ArgStr, "?");
    }
    // Slot 144 holds an empty name rather than "?".
    EXPECT_STREQ(IntrinArray[144].Name, "");
    EXPECT_STREQ(IntrinArray[250].ArgStr, "?");
    // The real group: 46-49 and 51-66; 147 has a real result but is not in it.
    for (int i = 0; i < IntCnt; ++i) {
        // Real marks exactly slots 46-49 and 51-66. Slot 50, which is Fix, and slot 147 stay out,
        // although 147 returns a real.
        const bool real = (i >= 46 && i <= 49) || (i >= 51 && i <= 66);
        EXPECT_EQ(IntrinArray[i].Real, real) << i;
    }
    EXPECT_EQ(IntrinsicResultLetter(147), 'R');
    // The argument letters are the part of ArgStr after the colon; a lower-case letter renders
    // with @, as RenderSignature shows below.
    EXPECT_EQ(IntrinsicArgLetters(103), "Iiiiiiiii");
    EXPECT_EQ(IntrinsicArgLetters(6), "");
    // An empty slot has result letter 0 rather than a letter.
    EXPECT_EQ(IntrinsicResultLetter(86), 0);
    EXPECT_FALSE(IntrinsicInUse(-1));
    EXPECT_FALSE(IntrinsicInUse(256));
}

TEST(IntrinsicTable, Prototypes)
{
    // With true, the result type comes before ":="; a void intrinsic such as Restart gets none,
    // and one without arguments has no parentheses.
    EXPECT_EQ(GetProtoType(0, true), "int:=Abs(value);");
    EXPECT_EQ(GetProtoType(0, false), "Abs(value);");
    EXPECT_EQ(GetProtoType(6, true), "Restart;");
    EXPECT_EQ(GetProtoType(89, true), "GetCursorInfo(addr X, addr Y; addr Info);");
    // Empty slots and slots outside the table both give "?".
    EXPECT_EQ(GetProtoType(86, true), "?");
    EXPECT_EQ(GetProtoType(300, true), "?");
    EXPECT_EQ(GetProtoType(28, false), "Chain(\"path\\filename.ext\");");

    // The list starts with a stale entry to show that GetPrototypeList replaces the contents
    // instead of appending to them.
    std::vector<TPrototypeLine> list{{"stale", 9}};
    GetPrototypeList(list);
    // The list holds prototypes without results, in slot order, from Abs at slot 0 to slot 201.
    ASSERT_EQ(list.size(), 191u);
    EXPECT_EQ(list.front().Text, "Abs(value);");
    EXPECT_EQ(list.front().Inx, 0);
    EXPECT_EQ(list.back().Text, "SetKeyboardParams(Delay, Speed);");
    EXPECT_EQ(list.back().Inx, 201);
}

TEST(IntrinsicTable, NameQueries)
{
    for (const char* n : {"abs", "ABS", "Abs"})
        EXPECT_EQ(NameToIntrinNumber(n), 0) << n;
    // This lookup does not know the alias KeyHit, unlike IntrinsicHelp, which finds slot 33
    // through it.
    EXPECT_EQ(NameToIntrinNumber("KeyHit"), -1);
    EXPECT_EQ(NameToIntrinNumber("chkkey"), 33);
    EXPECT_EQ(NameToIntrinNumber(""), -1);
    // Only whole names match, so a prefix gives -1, and an unknown name gives an empty prototype.
    EXPECT_EQ(NameToIntrinNumber("Ab"), -1);
    EXPECT_EQ(NameToProtoType("rlout"), "RlOut(device, real);");
    EXPECT_EQ(NameToProtoType("getscreenscale"), "real:=GetScreenScale(?);");
    EXPECT_EQ(NameToProtoType("nothing"), "");
}

TEST(IntrinsicTable, RenderedSignatures)
{
    EXPECT_EQ(RenderSignature("I:I"), "(int:int)");
    EXPECT_EQ(RenderSignature("V:IA"), "(void:int,int)");
    EXPECT_EQ(RenderSignature("V:"), "(void:)");
    EXPECT_EQ(RenderSignature("V:Irr"), "(void:int,@real,@real)");
    EXPECT_EQ(RenderSignature("I:ia"), "(int:@int,@int)");
}

TEST(CodeDeclaration, PlainTextLayout)
{
    // The plain form gives each entry as NAME=slot, up to three on a line, separated by tabs, with
    // lines ending in CR LF.
    const std::string s = GetCodeDeclaration(false);
    const std::string head = "code\r\n"
                             "\tAbs=0,\t\t\tRan=1,\t\t\tRem=2,\r\n"
                             "\tReserve=3,\t\tSwap=4,\t\t\tExtend=5,\r\n";
    EXPECT_EQ(s.substr(0, head.size()), head);
    // The alias follows its entry, then tabs up to column 56.
    EXPECT_NE(s.find("ChkKey=33,\tKeyHit=33,"), std::string::npos);
    // After the integer section, which ends with a semicolon after slot 201, comes "code real"
    // with the real group.
    const std::size_t realAt = s.find("\r\ncode real\r\n\tRlRes=46,");
    ASSERT_NE(realAt, std::string::npos);
    // 22 is the length of "SetKeyboardParams=201;".
    EXPECT_EQ(s.substr(realAt - 22, 22), "SetKeyboardParams=201;");
    EXPECT_EQ(s.substr(s.size() - 7), "Pow=66;");
    // No empty slots, nothing above 201, no real-group entry in the integer section.
    EXPECT_EQ(s.find("?"), std::string::npos);
    EXPECT_EQ(s.find("=202"), std::string::npos);
    // Sqrt belongs to the real group and is absent here, while Fix, slot 50, sits in the integer
    // section.
    EXPECT_EQ(s.substr(0, realAt).find("Sqrt"), std::string::npos);
    EXPECT_NE(s.substr(0, realAt).find("Fix=50,"), std::string::npos);

    // Every line is at most three entries, each starting in a tab column.
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = s.find("\r\n", pos);
        if (end == std::string::npos)
            end = s.size();
        const std::string line = s.substr(pos, end - pos);
        // Only the "code" header lines may start with something other than a tab.
        if (line.rfind("code", 0) != 0) {
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line[0], '\t') << line;
        }
        // pos steps past the CR LF; at the last line, end is the string size and pos passes it,
        // which ends the loop.
        pos = end + 2;
    }
}

TEST(CodeDeclaration, AliasEntryFollowedByTabsToColumn56)
{
    const std::string s = GetCodeDeclaration(false);
    // After the alias KeyHit=33 come three tabs, one more than after ChkKey=33.
    EXPECT_NE(s.find("\r\n\tChkKey=33,\tKeyHit=33,\t\t\tSoftInt=34,\r\n"), std::string::npos);
}

TEST(CodeDeclaration, WithPrototypes)
{
    const std::string s = GetCodeDeclaration(true);
    // With prototypes, each name carries its rendered signature before =slot.
    EXPECT_EQ(s.substr(0, 19), "code\r\n\tAbs(int:int)");
    EXPECT_NE(s.find("Abs(int:int)=0,"), std::string::npos);
    EXPECT_NE(s.find("ChOut(void:int,int)=8,"), std::string::npos);
    EXPECT_NE(s.find("Restart(void:)=6,"), std::string::npos);
    EXPECT_NE(s.find("ChkKey(int:)=33,\tKeyHit(int:)=33,"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 23), "Pow(real:real,real)=66;");
    std::string viaRef;
    // The overload that fills a string must give the same text as the one that returns it.
    GetCodeDeclaration(viaRef, true);
    EXPECT_EQ(viaRef, s);
}

// The rows of the path table name the slot they stand for, and pop and push
// as many stack items as the slot's signature says (a real takes two).
TEST(IntrinsicPaths, RowsMatchTheTable)
{
    // Stack items per letter, as this test counts them: R and r take two, V takes none, and any
    // other letter takes one.
    auto items = [](char c) { return c == 'R' || c == 'r' ? 2 : c == 'V' ? 0 : 1; };
    for (const TIntrinsicPath& p : IntrinsicPaths) {
        SCOPED_TRACE(p.Name);
        ASSERT_TRUE(IntrinsicInUse(p.Num));
        EXPECT_STREQ(IntrinArray[p.Num].Name, p.Name);
        int pops = 0;
        for (char c : IntrinsicArgLetters(p.Num))
            pops += items(c);
        EXPECT_EQ(p.Pops, pops);
        EXPECT_EQ(p.Pushes, items(IntrinsicResultLetter(p.Num)));
        // IntrinsicPath returns the row itself for a slot that has one and null for a slot without
        // a row, such as 45.
        EXPECT_EQ(IntrinsicPath(p.Num), &p);
    }
    EXPECT_EQ(IntrinsicPath(45), nullptr); // SetVid: the general path
}
