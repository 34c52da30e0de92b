// The texts of the compiler's inspection windows.
#include "CompileHelpers.h"
#include "compiler/CodeMap.h"
#include "compiler/Inspection.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

// InternalConstantLines gives each line as a label, a tab, eight hex digits and a decimal. The
// decimal is the signed 32-bit reading on every line but Word Mask, where $FFFFFFFF shows as
// 4294967295 rather than -1 as on TOV True.
TEST(InspectionTexts, InternalConstants)
{
    const std::vector<std::string> expected = {
        "Word Mask:\t$FFFFFFFF 4294967295", "Max Integer:\t$7FFFFFFF 2147483647",
        "Min Integer:\t$80000000 -2147483648", "Max Int/10:\t$0CCCCCCC 214748364",
        "Max Int/16:\t$F0000000 -268435456", "TOV True:\t$FFFFFFFF -1",
        "TOV False:\t$00000000 0", "Real Size:\t$00000008 8",
        "Single Size:\t$00000004 4", "Int Bytes:\t$00000004 4",
        "Int Nibbles:\t$00000008 8",
    };
    EXPECT_EQ(InternalConstantLines(), expected);
}

TEST(InspectionTexts, IntrinsicStateShowsTheLastDeclaration)
{
    // Code number 8 is declared twice, first for Put and then for Say, so row 8 must show Say. Any
    // has no signature and Sq returns real.
    CompileResult r = compile("code Put(void:int,int)=8, Any=21;\r\ncode Say(int:@int,@real,addr)=8;\r\n"
                              "code real Sq(real:real)=53;\r\nbegin end");
    ASSERT_EQ(r.errors, 0) << r.all();
    const std::vector<TIntrinsicStateRow> rows = IntrinsicStateRows(r.map);
    // There is one header row, then one row per code number: row 1 + n describes code n.
    ASSERT_EQ(rows.size(), 257u);
    EXPECT_EQ(rows[0], (TIntrinsicStateRow{"#", "Name", "Type Check", "Return Type", "Arg Types"}));
    // The addr argument type is written as "?" in the Arg Types column.
    EXPECT_EQ(rows[1 + 8], (TIntrinsicStateRow{"8", "Say", "Yes", "int", "@int,@real,?"}));
    EXPECT_EQ(rows[1 + 21][1], "Any");
    // Any was declared without a parenthesised signature, so it is not type checked.
    EXPECT_EQ(rows[1 + 21][2], "No");
    EXPECT_EQ(rows[1 + 53], (TIntrinsicStateRow{"53", "Sq", "Yes", "real", "real"}));
    // Code 200 was never declared, so its row has an empty name.
    EXPECT_EQ(rows[1 + 200][1], "");

    const std::string text = IntrinsicStateText(r.map);
    // The header is 39 characters of tab-separated titles plus CR LF, which makes the first 41
    // characters.
    EXPECT_EQ(text.substr(0, 41), "#\tName\tType Check\tReturn Type\tArg Types\r\n");
    EXPECT_NE(text.find("\r\n8\tSay\tYes\tint\t@int,@real,?\r\n"), std::string::npos);
    // Each of the 257 rows ends with CR LF, so the text has exactly 257 line feeds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 257);
}

TEST(InspectionTexts, DumpsAfterAFailedCompile)
{
    // The IDE stops a compile at its error limit; here at the first error.
    CompileRequest request;
    request.Source = "int Count;\r\nproc Tick;\r\nint Step;\r\nCount:= Count + Step;\r\n"
                     "proc Broken;\r\nint Left;\r\nLeft:= ;\r\nint NeverRead;\r\n";
    // The handler clears cont on the first error, so the compile stops inside Broken at "Left:=
    // ;".
    request.Handler = [](TMessageInfo& m, bool& cont) { cont = m.MessageType != xmError; };
    const Compilation c = Compile(std::move(request));
    ASSERT_GT(c.Errors, 0);
    // Only Tick and its local Step appear, with Step indented three spaces under it.
    EXPECT_EQ(SymbolDumpLines(c.Map), (std::vector<std::string>{"Tick", "   Step"}));
    EXPECT_EQ(IncludeLines(c.Map), std::vector<std::string>{"   Main"});
    const std::string& listing = c.Map.ListText();
    EXPECT_NE(listing.find("Left:= ;"), std::string::npos) << listing;
    // The listing runs through the faulty line and ends there, so the later NeverRead declaration
    // never reaches it.
    EXPECT_EQ(listing.find("NeverRead"), std::string::npos) << listing;
}

TEST(InspectionTexts, PickList)
{
    const TIntrinsicPickList list;
    ASSERT_GT(list.Entries().size(), 150u);
    // Neighbouring entries are compared in lower case, so the list must be sorted
    // case-insensitively. No entry after the first may begin with '?'.
    for (std::size_t i = 1; i < list.Entries().size(); ++i) {
        std::string a = list.Entries()[i - 1].Text, b = list.Entries()[i].Text;
        for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_LE(a, b);
        EXPECT_NE(list.Entries()[i].Text[0], '?');
    }
    // FindPrefix ignores case: "aBs" finds "Abs(value);".
    const int abs = list.FindPrefix("aBs");
    ASSERT_GE(abs, 0);
    EXPECT_EQ(list.Entries()[static_cast<std::size_t>(abs)].Text, "Abs(value);");
    // InsertText puts the entry's result form in front, here "int:=", giving "int:=Abs(value);".
    EXPECT_EQ(list.InsertText(abs, "aBs"), "int:=Abs(value);");
    // Nothing selected: exactly what was typed.
    EXPECT_EQ(list.FindPrefix("Zz9 ("), -1);
    EXPECT_EQ(list.InsertText(-1, "Zz9 ("), "Zz9 (");
    EXPECT_EQ(list.InsertText(-1, ""), "");
    // An empty prefix matches no entry.
    EXPECT_EQ(list.FindPrefix(""), -1);
}
