// Watches on compiled programs stopped by the debugger on the reference engine.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "console/ConsoleWindow.h"
#include "debugger/BreakConditions.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/tests/CompiledProgram.h"
#include "debugger/VariableLookup.h"
#include "debugger/Watches.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace atov;
using namespace atov::debugtest;

namespace {

// Compiles a source into map, opens it in a debug session, runs to breakpoints, and reads watches
// through a TWatchTarget that sees the machine and the code map; TearDown closes the session so
// the next program starts from an empty machine.
class WatchEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallIntrinsicHooks();
        // The link is made once, before any compile; open() later refills the same map object,
        // which the session keeps using.
        LinkCodeMap(session, map);
    }
    void TearDown() override { session.Close(); }
    void open(const std::string& source)
    {
        ProgramImage code;
        CompileProgram(source, code, map);
        std::string error;
        ASSERT_TRUE(session.Open(code, error)) << error;
    }
    // Runs to a breakpoint on a 0-based row.
    void runTo(int row)
    {
        // Old breakpoints are cleared first, or an earlier row could stop the run before the one
        // asked for.
        session.Breaks().ClearBreaks();
        session.Breaks().AddAtRow("Main", row);
        session.Run();
        // The run must stop on exactly that row; finishing, or stopping on another row, ends the
        // test here.
        ASSERT_EQ(session.State(), TDebugState::Stopped);
        ASSERT_EQ(session.SourceInfo.Line, row);
    }
    // A watch set at the execution point: its row + 1.
    int watch(const std::string& text) { return SetWatchItem(target, watches, text, "Main", session.SourceInfo.Line + 1); }
    std::string value(int i) { return GetWatchValue(target, watches[static_cast<std::size_t>(i)]); }
    // A one-off watch that is never added to watches, for reading a value at a given 1-based line.
    std::string value(const std::string& text, int line)
    {
        TWatchInfo w;
        w.VarText = text;
        w.Filename = "Main";
        w.Line = line;
        return GetWatchValue(target, w);
    }

    CodeMap map;
    Machine M;
    TConsoleWindow console;
    TRuntimeMachine machine{M, &console};
    // Declared after machine and map, which are built first in member order, so the addresses it
    // holds refer to live objects.
    TWatchTarget target{&machine, &map}; // the watches read them
    TDebugSession session{machine};
    WatchArray watches;
};

// The trailing comments give 0-based rows, as runTo takes them; at row 7 every assignment above it
// has run.
const char* const kArrays = "int A(2,3), K, I, J;\r\n"    // 0
                            "char S, Big(100,100);\r\n"   // 1
                            "real R, W(3);\r\n"           // 2
                            "begin\r\n"                   // 3
                            "for I:= 0 to 1 do for J:= 0 to 2 do A(I,J):= I*3+J+1;\r\n"
                            "K:= 7; R:= 2.6; W(1):= 1.5;\r\n" // 5
                            "S:= \"Hi\";\r\n"             // 6
                            "K:= K;\r\n"                  // 7
                            "K:= K;\r\n"                  // 8
                            "end\r\n";

// The global V and Inner's local V share a name, so a watch must stay bound to the scope it was
// set in.
const char* const kRecords = "type Point = record int X, Y; end;\r\n" // 0
                             "Point P, Path(3);\r\n"                 // 1
                             "int V;\r\n"                             // 2
                             "define Max = 10, Half = 2.5;\r\n"       // 3
                             "proc Inner;\r\n"                        // 4
                             "int V;\r\n"                             // 5
                             "begin\r\n"                              // 6
                             "V:= 5;\r\n"                             // 7
                             "V:= V;\r\n"                             // 8
                             "end;\r\n"                               // 9
                             "begin\r\n"                              // 10
                             "P.X:= 1; P.Y:= 2; V:= 9;\r\n"           // 11
                             "Path(1).X:= 3; Path(2).Y:= 4;\r\n"      // 12
                             "Inner;\r\n"                             // 13
                             "V:= V;\r\n"                             // 14
                             "end\r\n";

} // namespace

// A watch set inside Add reads N in each call to Add, and reads Out of Scope while Main runs;
// Total, a global, keeps its value across calls.
TEST_F(WatchEngine, AWatchFollowsItsProceduresCalls)
{
    open(kAddProgram);
    runTo(4);
    const int n = watch("N");
    EXPECT_EQ(watches[0].UserFormat.DisplayType, dsInteger);
    EXPECT_EQ(value(n), "N=3");
    const int total = watch("Total");
    runTo(9);
    EXPECT_EQ(value(n), "N=Out of Scope");
    EXPECT_EQ(value(total), "Total=3");
    runTo(4);
    EXPECT_EQ(value(n), "N=4");
    EXPECT_EQ(value(total), "Total=3");
    // An unknown name and an empty text both give "No Variable", with no name in front of it.
    EXPECT_EQ(value("Nothing", 5), "No Variable");
    EXPECT_EQ(value("", 5), "No Variable");
    // Each watch is copied as its text, a tab, its value text and CR LF.
    EXPECT_EQ(CopyValuesText(target, watches), "N\tN=4\r\nTotal\tTotal=3\r\n");
    session.Run();
    ASSERT_TRUE(session.Finished());
    EXPECT_EQ(value(total), "Total=Out of Scope"); // the program and its image are gone
}

// Subscripts are expressions over current variables: K is 7, so K-6 and K-5 give 1 and 2; the
// prefix shows the evaluated subscripts, with the name in the case it was typed.
TEST_F(WatchEngine, ArraysElementsAndForcedShapes)
{
    open(kArrays);
    runTo(7);
    EXPECT_EQ(value(watch("A(1,2)")), "A(1,2)=6");
    EXPECT_EQ(value(watch("A(K-6,K-5)")), "A(1,2)=6");
    EXPECT_EQ(value(watch("a(k-6, (k-5))")), "a(1,2)=6");
    // A whole array lists every element in row-major order, each followed by a comma and a space.
    EXPECT_EQ(value(watch("A")), "A(0,0)=1, A(0,1)=2, A(0,2)=3, A(1,0)=4, A(1,1)=5, A(1,2)=6, ");
    // R is 2.6, so R-2 is 0.6, which rounds to 1 and selects A(1,0), whose value is 4.
    EXPECT_EQ(value(watch("A(R-2,0)")), "A(1,0)=4"); // a real in a subscript is rounded
    EXPECT_EQ(value(watch("W(1)")), "W(1)=1.5");
    // Mouse-over values: the default format with the hint's digits and real format.
    EXPECT_EQ(MouseOverText(target, "R", "Main", 8, 2, 2), "R=2.60E+000");
    EXPECT_EQ(MouseOverText(target, "R", "Main", 8, 3, 0), "R=2.600");
    EXPECT_EQ(MouseOverText(target, "K", "Main", 8, 3, 1), "K=7");
    EXPECT_EQ(MouseOverText(target, "Nothing", "Main", 8, 3, 1), "");
    EXPECT_EQ(value(watch("S")), "S=\"Hi\"");
    EXPECT_EQ(value(watch("S(0)")), "S(0)=\"H\"");

    // A dims word forces a shape: 2,3 nests the six values into two rows of three, and 2,0 gives
    // two empty rows; hex combines with dims and prints each element as $ with eight digits.
    const int forced = watch("A");
    std::string error;
    ASSERT_TRUE(ApplyFormatWords(watches[static_cast<std::size_t>(forced)], {"dims=2,3"}, error));
    EXPECT_EQ(value(forced), "A=((1,2,3),(4,5,6))");
    EXPECT_EQ(GetWatchValue(target, watches[static_cast<std::size_t>(forced)], 4), "A=((),(5,6))");
    ASSERT_TRUE(ApplyFormatWords(watches[static_cast<std::size_t>(forced)], {"dims=2,0"}, error));
    EXPECT_EQ(value(forced), "A=((),())");
    ASSERT_TRUE(ApplyFormatWords(watches[static_cast<std::size_t>(forced)], {"dims=2,2", "hex"}, error));
    EXPECT_EQ(value(forced), "A=(($00000001,$00000002),($00000004,$00000005))");

    // A whole 100x100 array stops after 8192 items.
    const std::string big = value(watch("Big"));
    std::size_t items = 0;
    for (std::size_t p = big.find(", "); p != std::string::npos; p = big.find(", ", p + 1)) ++items;
    EXPECT_EQ(items, 8192u);
    // The first char is zero, so the expected text is built with an explicit length of 14 to keep
    // the embedded NUL.
    EXPECT_EQ(big.substr(0, 14), std::string("Big(0,0)=\"\0\", ", 14));
    EXPECT_NE(big.find("Big(81,91)="), std::string::npos);
    EXPECT_EQ(big.find("Big(81,92)="), std::string::npos);
    const int forcedBig = watch("Big");
    // A forced shape of 10^12 items is held to the same limit: the text stays under 8192*8
    // characters and ends before its closing bracket.
    ASSERT_TRUE(ApplyFormatWords(watches[static_cast<std::size_t>(forcedBig)], {"dims=1000000,1000000"}, error));
    const std::string fb = value(forcedBig);
    EXPECT_LT(fb.size(), 8192u * 8);
    EXPECT_NE(fb.back(), ')'); // stopped without closing
}

// A record shows as its fields joined by commas, a single component as "name: value", and an
// unknown field as Invalid Variable; constants read their defined values.
TEST_F(WatchEngine, RecordsConstantsAndShadowing)
{
    open(kRecords);
    runTo(13);
    EXPECT_EQ(value(watch("P")), "P.X=1, P.Y=2");
    EXPECT_EQ(value(watch("P.Y")), "P.Y: 2");
    EXPECT_EQ(value(watch("P.Z")), "Invalid Variable");
    EXPECT_EQ(value(watch("Path(1)")), "Path(1).X=3, Path(1).Y=0");
    EXPECT_EQ(value(watch("Path(2).Y")), "Path(2).Y: 4");
    EXPECT_EQ(value(watch("Path")),
              "Path(0).X=0, Path(0).Y=0, Path(1).X=3, Path(1).Y=0, Path(2).X=0, Path(2).Y=4");
    EXPECT_EQ(value(watch("Max")), "Max=10");
    EXPECT_EQ(value(watch("Half")), "Half=2.5");
    const int v = watch("V");
    EXPECT_EQ(value(v), "V=9");

    // Stopped inside Inner, the new watch on V binds to Inner's local V, while the earlier one,
    // set in the main body, still reads the global 9.
    runTo(7);
    const int local = watch("V");
    session.StepOver();
    EXPECT_EQ(value(local), "V=5");
    EXPECT_EQ(value(v), "V=9"); // the global, bound to the main body

    TVariableInfo info;
    ASSERT_EQ(LookupVariable(target, "V", "Main", 8, info), lrFound);
    EXPECT_EQ(info.ProcName, "Inner");
    EXPECT_EQ(info.Level, 1);
    std::int64_t address = 0;
    ASSERT_EQ(GetVariableAddress(info, address), vsValidAddress);
    EXPECT_EQ(M.Store.GetDataWord(address), 5);
    // Blank text gives lrNoIdent and an unknown name gives lrNotFound.
    EXPECT_EQ(LookupVariable(target, "  ", "Main", 8, info), lrNoIdent);
    EXPECT_EQ(LookupVariable(target, "Q", "Main", 8, info), lrNotFound);
}

// Each element of S and R holds a segment returned by Malloc; S(1,2) is item 2 of the segment
// whose number is stored in S(1).
TEST_F(WatchEngine, SegmentArraysAreReadFromTheirSegments)
{
    open("seg int S(2); seg real R(1); int K;\r\n"
         "begin\r\n"
         "S(1):= Malloc(1); R(0):= Malloc(1);\r\n"
         "S(1,2):= 5; R(0,1):= 2.5; K:= S(1);\r\n"
         "K:= K;\r\n"
         "K:= K;\r\n"
         "end\r\n");
    runTo(4);
    EXPECT_EQ(value(watch("S(1,2)")), "S(1,2)=5");
    EXPECT_EQ(value(watch("R(0,1)")), "R(0,1)=2.5");
    EXPECT_EQ(value(watch("S(1,4)")), "S(1,4)=Access Error"); // past its 16 bytes
    TVariableInfo info;
    ASSERT_EQ(LookupVariable(target, "S(1,2)", "Main", 5, info), lrFound);
    std::int64_t at = 0;
    // Without somewhere to put the segment number, GetVariableAddress refuses, because the element
    // is not in the image; with it, the address is the offset within the segment, 2*4 = 8 for item
    // 2 of 4-byte ints.
    EXPECT_EQ(GetVariableAddress(info, at), vsAccessError); // not an image address
    std::int32_t segment = -1;
    ASSERT_EQ(GetVariableAddress(info, at, &segment), vsValidAddress);
    EXPECT_EQ(at, 8);
    EXPECT_GE(segment, 0);
    // Modify writes through the same segment address, so a fresh read of S(1,2) gives 77.
    TModifyTarget t = PrepareModify(info, info.DefFormat);
    ASSERT_TRUE(ModifyInteger(t, 77));
    EXPECT_EQ(value("S(1,2)", 5), "S(1,2)=77");
}

// Each Modify call writes only its own target; constants are refused, and so is a variable whose
// procedure is not running.
TEST_F(WatchEngine, ModifyWritesOnlyWhatWasAskedFor)
{
    open(kArrays);
    runTo(7);
    TVariableInfo info;
    ASSERT_EQ(LookupVariable(target, "K", "Main", 8, info), lrFound);
    TModifyTarget k = PrepareModify(info, info.DefFormat);
    ASSERT_TRUE(k.Refusal.empty());
    EXPECT_EQ(k.Current, "7");
    ASSERT_TRUE(ModifyInteger(k, 10));
    EXPECT_EQ(value("K", 8), "K=10");

    ASSERT_EQ(LookupVariable(target, "R", "Main", 8, info), lrFound);
    TModifyTarget r = PrepareModify(info, info.DefFormat);
    // Current shows the real with five decimals.
    EXPECT_EQ(r.Current, "2.60000");
    std::int64_t at = r.Address;
    std::uint64_t before = 0, after = 0;
    std::memcpy(&before, M.Store.ProgData.Code.data() + at, 8);
    // The eight bytes are compared whole, so any rewrite of the stored value, even one that rounds
    // 2.6 differently, would show up.
    ASSERT_TRUE(ModifyReal(r, 2.6, false)); // OK on the untouched field
    std::memcpy(&after, M.Store.ProgData.Code.data() + at, 8);
    EXPECT_EQ(before, after);
    ASSERT_TRUE(ModifyReal(r, -1.25, true));
    EXPECT_EQ(M.Store.GetDataDouble(at), -1.25);

    ASSERT_EQ(LookupVariable(target, "S", "Main", 8, info), lrFound);
    TModifyTarget s = PrepareModify(info, info.DefFormat);
    EXPECT_EQ(s.Current, "Hi");
    EXPECT_FALSE(ModifyString(s, "Hey")); // longer than the current string
    // "Yo" is the same length as "Hi", so the string is replaced in place.
    ASSERT_TRUE(ModifyString(s, "Yo"));
    EXPECT_EQ(value("S", 8), "S=\"Yo\"");

    ASSERT_EQ(LookupVariable(target, "S(0)", "Main", 8, info), lrFound);
    TModifyTarget c = PrepareModify(info, info.DefFormat);
    // An empty char text writes nothing and S stays "Yo"; "G" replaces only the first char.
    ASSERT_TRUE(ModifyChar(c, ""));
    EXPECT_EQ(value("S", 8), "S=\"Yo\"");
    ASSERT_TRUE(ModifyChar(c, "G"));
    EXPECT_EQ(value("S", 8), "S=\"Go\"");

    // Opening a second program refills map and reuses the same session.
    open(kRecords);
    runTo(13);
    ASSERT_EQ(LookupVariable(target, "Max", "Main", 14, info), lrFound);
    EXPECT_EQ(PrepareModify(info, info.DefFormat).Refusal, "Cannot Modify Constants");
    ASSERT_EQ(LookupVariable(target, "V", "Main", 8, info), lrFound);
    EXPECT_EQ(PrepareModify(info, info.DefFormat).Refusal, "Out of Scope");
}

// Compiles with an event callback so that TStructsTable records the struct table after each
// procedure's declarations, then checks the variable tree, its counts and the status texts of its
// nodes.
TEST_F(WatchEngine, TreeGridAndStructsTexts)
{
    TStructsTable structs;
    const std::string source = "type Pt = record int X; real Y; end;\r\n"
                               "int Total;\r\n"
                               "Pt Here;\r\n"
                               "proc Add(N);\r\n"
                               "int N;\r\n"
                               "Total:= Total + N;\r\n"
                               "begin Add(1) end\r\n";
    CompileRequest request;
    request.Source = source;
    request.Event = [&](TCompEventType e, const std::string& proc, const CodeMap& soFar) {
        structs.HandleCompilerEvents(e, proc, soFar);
    };
    Compilation c = Compile(std::move(request));
    ASSERT_EQ(c.Errors, 0);
    map = std::move(c.Map);
    int procs = 0, vars = 0;
    const auto tree = LoadVariables(map, true, &procs, &vars);
    // Procedures declared in the main program stand beside it.
    ASSERT_EQ(tree.size(), 2u);
    // Add's node shows its address as $ with four hex digits, and its one child is its parameter
    // N.
    EXPECT_EQ(tree[0].Text, "Add ($0006)");
    ASSERT_EQ(tree[0].Children.size(), 1u);
    EXPECT_EQ(tree[0].Children[0].Text, "N= int");
    EXPECT_EQ(tree[1].Text.substr(0, 6), "Main (");
    std::vector<std::string> texts;
    for (const auto& c : tree[1].Children) texts.push_back(c.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Pt= Type Def", "Total= int", "Here= Pt"}));
    // Here's node expands into the fields of Pt, X and Y.
    ASSERT_EQ(tree[1].Children.back().Children.size(), 2u);
    EXPECT_EQ(tree[1].Children.back().Children[1].Text, "Y = real");
    EXPECT_EQ(procs, 2);
    EXPECT_EQ(vars, 4);
    // NodeStatus returns the owning procedure, the type and the level as texts.
    const TNodeStatus st = NodeStatus(map, tree[0].Children[0]);
    EXPECT_EQ(st.Proc, "Add");
    EXPECT_EQ(st.Type, "int");
    EXPECT_EQ(st.Level, "1");

    // The header comes first; each procedure's snapshot follows, and an empty nine-cell row comes
    // after Main's two field rows.
    const auto& rows = structs.Rows();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rows[0], TStructsTable::Header());
    // The whole table after each procedure's declarations: Add's, then Main's.
    EXPECT_EQ(rows[1], (TGridRow{"0", "Add", "Pt", "2", "0", "0", "X", "3", "-1"}));
    EXPECT_EQ(rows[2], (TGridRow{"", "", "", "", "", "1", "Y", "4", "-1"}));
    EXPECT_EQ(rows[3], (TGridRow{"0", "Main", "Pt", "2", "0", "0", "X", "3", "-1"}));
    EXPECT_EQ(rows[5], TGridRow(9));
}

// A procedure's variables are in scope from its first instruction, the
// globals from the program's first; a procedure's end is its last
// instruction's end, not the first instruction after it.
TEST_F(WatchEngine, ScopeStartsAtAProceduresFirstInstruction)
{
    open("int R;\r\n"                              // 0
         "func Fact(N);\r\n"                       // 1
         "int N;\r\n"                              // 2
         "[if N <= 1 then return 1;\r\n"           // 3
         "return N * Fact(N-1);\r\n"               // 4
         "];\r\n"                                  // 5
         "[R:= Fact(5);\r\n"                       // 6
         "IntOut(0, R);\r\n"                       // 7
         "]\r\n");
    // Collects the names of the variables now in scope, leaving out the "Mem" rows.
    auto names = [this] {
        std::string all;
        for (const TGridRow& r : ShowVarsInScope(target))
            if (r[2] != "Mem") all += r[2] + " ";
        return all;
    };
    const int global = SetWatchItem(target, watches, "R", "Main", 7);
    EXPECT_EQ(value(global), "R=0"); // at the program's first instruction
    EXPECT_EQ(names(), "Global(0) Global(1) R ");
    // One instruction step moves past Fact's code to the main body, and the names in scope stay
    // the same.
    session.I2LStepInto(); // over Fact, to the main body's first instruction
    EXPECT_EQ(names(), "Global(0) Global(1) R ");
    runTo(3);
    // The stop is at the PC that LineNumberToPC gives for row 3; N is in scope there already and
    // reads 5, the first call's argument.
    ASSERT_EQ(session.CurrentPC(), map.LineNumberToPC("Main", 3, 1)); // Fact's first instruction
    EXPECT_EQ(value(watch("N")), "N=5");
    EXPECT_EQ(value(global), "R=0");
    EXPECT_EQ(names(), "Global(0) Global(1) N R ");
}

// Record components in expressions read their own field, nested too; a
// subscript outside the declared bounds reads nothing.
TEST_F(WatchEngine, ExpressionsReadRecordComponentsAndSubscriptsKeepInBounds)
{
    open("type Point = record int X, Y; end;\r\n"          // 0
         "type Box = record int Size; Point Corner; end;\r\n" // 1
         "Point P; Box S; int A(4), V;\r\n"                 // 2
         "begin\r\n"                                        // 3
         "P.X:= 1; P.Y:= 2; S.Size:= 3; S.Corner.X:= 0; S.Corner.Y:= 2;\r\n"
         "A(0):= 10; A(1):= 11; A(2):= 12; A(3):= 13;\r\n"  // 5
         "V:= 0;\r\n"                                       // 6
         "V:= 0;\r\n"                                       // 7
         "end\r\n");
    runTo(6);
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Expressions read record fields, nested ones too, and use them as subscripts; A(4) and A(-1)
    // lie outside A(0..3) and evaluate to 0, while as watches they show Access Error.
    for (const Case c : {Case{"P.Y", 2}, Case{"P.X", 1}, Case{"S.Size", 3}, Case{"S.Corner.Y", 2},
                         Case{"S.Corner.Y * 10 + P.Y", 22}, Case{"A(P.Y)", 12}, Case{"A(S.Corner.Y+1)", 13},
                         Case{"A(4)", 0}, Case{"A(-1)", 0}})
        EXPECT_EQ(EvaluateExpression(target, c.text, "Main", 7), c.value) << c.text;
    EXPECT_EQ(value(watch("A(S.Corner.Y)")), "A(2)=12");
    EXPECT_EQ(value(watch("A(P.Y+22)")), "A(24)=Access Error");
    EXPECT_EQ(value(watch("A(-1)")), "A(-1)=Access Error");
    EXPECT_EQ(value(watch("A(3)")), "A(3)=13");
    TVariableInfo info;
    // Lookup accepts A(4) by name, but the address check rejects it, and Modify refuses it with
    // the same text.
    ASSERT_EQ(LookupVariable(target, "A(4)", "Main", 7, info), lrFound);
    std::int64_t at = 0;
    EXPECT_EQ(GetVariableAddress(info, at), vsAccessError);
    EXPECT_EQ(PrepareModify(info, info.DefFormat).Refusal, "Access Error");
    // A forced array shows the memory in its own shape, past the bounds too.
    const int forced = watch("A");
    std::string error;
    // Forced to five items, the watch reads the four elements and then memory past A(3); the
    // closing bracket shows that all five fit within the item limit.
    ASSERT_TRUE(ApplyFormatWords(watches[static_cast<std::size_t>(forced)], {"dims=5"}, error));
    const std::string five = value(forced);
    EXPECT_EQ(five.substr(0, 15), "A=(10,11,12,13,") << five;
    EXPECT_EQ(five.back(), ')') << five;
}

// Type definitions are not variables: no value, no watch, "Type Def" in the
// tree, where they are never offered as watches; constants show their kind.
TEST_F(WatchEngine, TypeDefinitionsAreNotVariables)
{
    open("type Shape = record real Area; end;\r\n"
         "define Max = 10;\r\n"
         "Shape S; int V;\r\n"
         "begin\r\n"
         "V:= Max;\r\n"
         "V:= V;\r\n"
         "end\r\n");
    runTo(5);
    TVariableInfo info;
    // Neither the type name nor a field path through it is found, so neither a watch nor a hover
    // shows them, while a field of a variable of that type reads normally.
    EXPECT_EQ(LookupVariable(target, "Shape", "Main", 6, info), lrNotFound);
    EXPECT_EQ(LookupVariable(target, "Shape.Area", "Main", 6, info), lrNotFound);
    EXPECT_EQ(value(watch("Shape")), "No Variable");
    EXPECT_EQ(MouseOverText(target, "Shape", "Main", 6, 5, 0), "");
    EXPECT_EQ(value(watch("S.Area")), "S.Area: 0");

    const auto tree = LoadVariables(map, true);
    ASSERT_EQ(tree.size(), 1u);
    std::vector<std::string> texts, typeDefs;
    for (const auto& c : tree[0].Children) {
        texts.push_back(c.Text);
        if (c.TypeDef) typeDefs.push_back(c.Text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Shape= Type Def", "Max= int", "S= Shape", "V= int"}));
    EXPECT_EQ(typeDefs, std::vector<std::string>{"Shape= Type Def"});
    // A constant shows its kind as "int con" in the node status.
    EXPECT_EQ(NodeStatus(map, tree[0].Children[1]).Type, "int con");
    EXPECT_EQ(SymbolKindText(22), "seg short"); // the hints' names too
    EXPECT_EQ(SymbolKindText(2), "");
    EXPECT_EQ(NodeStatus(map, tree[0].Children[2]).Type, "Shape");
    EXPECT_EQ(NodeStatus(map, tree[0].Children[3]).Type, "int");
}

// The condition uses ! as or. K before the pass with I = n is 1+...+(n-1): 21 at I = 7 gives the
// first stop, and 45 at I = 10 gives the second, since 28 and 36 are not over 40.
TEST_F(WatchEngine, AConditionInALoopStopsAtTheRightPass)
{
    const char* const loop = "int A(3), I, K;\r\n"            // 0
                             "begin\r\n"                     // 1
                             "K:= 0;\r\n"                    // 2
                             "for I:= 1 to 10 do\r\n"        // 3
                             "    K:= K + I;\r\n"            // 4
                             "K:= K;\r\n"                    // 5
                             "end\r\n";
    open(loop);
    // Conditions are evaluated through a TBreakConditions that reads each condition once and
    // reuses what it read.
    TBreakConditions conditions; // as the debuggers evaluate them: read once
    session.EvaluateCondition = [&](const std::string& c, const std::string& f, std::int32_t row, std::string& e) {
        return conditions.Evaluate(target, c, f, row, e);
    };
    session.Breaks().AddAtRow("Main", 4);
    session.Breaks().SetCondition(0, "(I = 7) ! (K > 40)");
    session.Run();
    ASSERT_EQ(session.State(), TDebugState::Stopped);
    EXPECT_EQ(session.SourceInfo.Line, 4);
    EXPECT_EQ(value("I", 5), "I=7");
    EXPECT_EQ(value("K", 5), "K=21");
    EXPECT_EQ(session.Breaks().Items()[0].Hits, 1);
    session.Run(); // K is 28, then 36, then 45 before the tenth pass
    EXPECT_EQ(value("I", 5), "I=10");
    EXPECT_EQ(session.Breaks().Items()[0].Hits, 2);
    EXPECT_TRUE(session.ConditionErrors().empty());

    // What a condition cannot read is an error, reported once; the loop
    // runs on to the end.
    const struct {
        const char* condition;
        const char* error;
    } bad[] = {
        {"Nope = 1", "\"Nope\" is not a variable here"},
        {"A(I * 3) = 0", "\"A(I * 3)\" cannot be read"}, // past the bounds of A(0..2)
        {"K / (I - I)", "division by zero"},
        {"I == 3", "unexpected \"=\""},
        {"(I = 3", "missing \")\""},
        {"I = 3)", "unexpected \")\""},
        {"I +", "expression expected"},
    };
    // Each bad condition is run on a freshly reset program: its error is reported once, the
    // breakpoint never counts a hit, and the run goes on to finish.
    for (const auto& b : bad) {
        std::string error;
        ASSERT_TRUE(session.Reset(error)) << error;
        session.Breaks().SetCondition(0, b.condition);
        session.Run();
        EXPECT_TRUE(session.Finished()) << b.condition;
        ASSERT_EQ(session.ConditionErrors().size(), 1u) << b.condition;
        EXPECT_EQ(session.ConditionErrors()[0].Error, b.error) << b.condition;
        EXPECT_EQ(session.Breaks().Items()[0].Hits, 0) << b.condition;
    }
    std::string error;
    // The program has finished, so there is nothing to read and the direct evaluation fails with
    // an error.
    EXPECT_FALSE(EvaluateBreakCondition(target, "I = 1", "Main", 4, error)); // nothing runs
    EXPECT_NE(error, "");
}

TEST_F(WatchEngine, AConditionReadOnceGivesWhatItsTextGives)
{
    // At every instruction of a program with records, arrays, constants and
    // a procedure, conditions read once per scope give the value and the
    // error that reading the text afresh gives.
    open(kRecords);
    // The conditions mix plain reads, constants, unary and bitwise operators, nested subscripts,
    // values near the 32-bit limit and each kind of parse or read error.
    const char* const conditions[] = {
        "V = 9", "V", "P.X + P.Y * 3", "Path(1).X # 3", "Path(P.X + 1).Y", "Path(V).X", "Max - Half > 7",
        "~V & $FF ! %101", "-(-V) <= 5", "^A + V", "Path(Path(1).X - 1).Y", "Path(1 / 0).X", "Path(Nope).X",
        "Path(1 + ).X", "Path(2) .Y >= 4", "Nope = 1", "V / (P.X - P.X)", "V / 0 + Nope", "Nope + V \\ 0", "V == 3",
        "(V", "V)", "", "P.X * 2147483647 * 3 < 0", "V / -1 = -V"};
    // The rows cover Inner's body and the main body, so the scope changes while stepping.
    const std::int32_t rows[] = {7, 8, 12, 14};
    TBreakConditions once;
    int stops = 0, held = 0, failed = 0;
    // Steps one instruction at a time, up to 200 stops, and at each stop compares the cached
    // evaluation of every condition on every row with a fresh one, both its result and its error.
    while (!session.Ended() && stops < 200) {
        ++stops;
        for (const char* c : conditions)
            for (const std::int32_t row : rows) {
                std::string expectedError, error;
                const bool expected = EvaluateBreakCondition(target, c, "Main", row, expectedError);
                EXPECT_EQ(once.Evaluate(target, c, "Main", row, error), expected) << c << " at row " << row;
                EXPECT_EQ(error, expectedError) << c << " at row " << row;
                held += expected;
                failed += !expectedError.empty();
            }
        session.I2LStepInto();
    }
    EXPECT_TRUE(session.Finished());
    EXPECT_GT(stops, 10);
    EXPECT_GT(held, 0); // the table holds true and false values and errors
    EXPECT_GT(failed, 0);

    // Compiled again, the code map changes in place: Clear reads afresh.
    std::string error;
    ASSERT_TRUE(session.Reset(error)) << error;
    runTo(14);
    EXPECT_TRUE(once.Evaluate(target, "V = 9", "Main", 14, error)) << error;
    CodeMap other;
    ProgramImage code;
    CompileProgram("int W;\r\nbegin\r\nW:= 1;\r\nend\r\n", code, other);
    // Replacing map's contents leaves the cached reads out of date; Clear drops them, after which
    // V, which the new program lacks, is reported as not a variable.
    map = other;
    once.Clear();
    EXPECT_FALSE(once.Evaluate(target, "V = 9", "Main", 14, error));
    EXPECT_EQ(error, "\"V\" is not a variable here");
}
