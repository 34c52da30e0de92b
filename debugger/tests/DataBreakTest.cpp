// Data breakpoints ("Break on Change") on compiled programs, and watch
// contexts that belong to one debugging session each.
#include "compiler/CodeMap.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/tests/CompiledProgram.h"
#include "debugger/Watches.h"
#include "library/Intrinsics.h"
#include "runtime/Probes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace atov;
using namespace atov::debugtest;

namespace {

// One debugging session with its own machine and watch context.
struct Debugged {
    explicit Debugged(const std::string& source, TEngine engine = TEngine::Fast)
    {
        InstallIntrinsicHooks();
        M.EngineChoice = engine;
        CompileProgram(source, code, map);
        LinkCodeMap(session, map);
        session.DataBreaks = &watches;
        std::string error;
        EXPECT_TRUE(session.Open(code, error)) << error;
    }
    ~Debugged() { session.Close(); }
    // A data breakpoint on Text, read in the scope of the 0-based row.
    int watchpoint(const std::string& text, int row)
    {
        const int i = SetWatchItem(watches, watches.Watches, text, "Main", row + 1);
        watches.Watches[static_cast<std::size_t>(i)].BreakOnChange = true;
        return i;
    }
    // The stops of Run up to the end: "row: old -> new" of each hit.
    std::vector<std::string> stops()
    {
        std::vector<std::string> out;
        for (int guard = 0; guard < 100 && !session.Ended(); ++guard) {
            session.Run();
            for (const TDataBreakHit& h : session.DataBreakHits())
                out.push_back(h.Text + " " + std::to_string(h.At.Line) + ": " + h.OldValue + " -> " + h.NewValue);
        }
        return out;
    }

    ProgramImage code;
    CodeMap map;
    Machine M;
    TConsoleWindow console;
    TRuntimeMachine machine{M, &console};
    TDebugWatches watches{&machine, &map};
    TDebugSession session{machine};
};

const char* const kLoop = "int I, K;\r\n"           // 0
                          "begin\r\n"               // 1
                          "K:= 0;\r\n"              // 2
                          "for I:= 1 to 3 do\r\n"   // 3
                          "    K:= K + I;\r\n"      // 4
                          "K:= K;\r\n"              // 5
                          "K:= 7;\r\n"              // 6
                          "end\r\n";

} // namespace

TEST(DataBreak, ALoopsVariableStopsOnEachChangeWithItsLine)
{
    Debugged d(kLoop);
    d.watchpoint("K", 2);
    // K starts as 0: "K:= 0" and "K:= K" store the value already there, which
    // is no change.
    EXPECT_EQ(d.stops(), (std::vector<std::string>{"K 4: 0 -> 1", "K 4: 1 -> 3", "K 4: 3 -> 6", "K 6: 6 -> 7"}));
    EXPECT_TRUE(d.session.Finished());
}

TEST(DataBreak, AStopReportsTheWriterAndStopsAfterIt)
{
    Debugged d(kLoop);
    const int k = d.watchpoint("K", 2);
    d.session.Run();
    ASSERT_EQ(d.session.State(), TDebugState::Stopped);
    ASSERT_EQ(d.session.DataBreakHits().size(), 1u);
    const TDataBreakHit& h = d.session.DataBreakHits()[0];
    EXPECT_EQ(h.Watch, k);
    EXPECT_EQ(h.Text, "K");
    EXPECT_EQ(h.At.Line, 4);
    EXPECT_EQ(d.session.SourceInfo.Line, 4); // the next instruction is on the same row
    EXPECT_NE(h.WriterPC, d.session.CurrentPC());
    EXPECT_EQ(GetWatchValue(d.watches, d.watches.Watches[0]), "K=1");

    // A value changed by the user while stopped (Modify Variable) is where
    // the next command starts from, not a change the program made.
    TVariableInfo info;
    ASSERT_EQ(LookupVariable(d.watches, "K", "Main", 3, info), lrFound);
    ASSERT_TRUE(ModifyInteger(PrepareModify(info, info.DefFormat), 100));
    d.session.Run();
    ASSERT_EQ(d.session.DataBreakHits().size(), 1u);
    EXPECT_EQ(d.session.DataBreakHits()[0].OldValue, "100");
    EXPECT_EQ(d.session.DataBreakHits()[0].NewValue, "102");

    // Only watches marked "Break on Change" stop; a plain watch does not.
    d.watches.Watches[0].BreakOnChange = false;
    SetWatchItem(d.watches, d.watches.Watches, "I", "Main", 5);
    EXPECT_EQ(d.stops(), std::vector<std::string>{});
    EXPECT_TRUE(d.session.Finished());
}

TEST(DataBreak, ElementsComponentsAndScopes)
{
    const char* const program = "type Point = record int X, Y; end;\r\n" // 0
                                "Point P;\r\n"                           // 1
                                "int A(4), I;\r\n"                       // 2
                                "proc Inner;\r\n"                        // 3
                                "int V;\r\n"                             // 4
                                "begin\r\n"                              // 5
                                "V:= 5;\r\n"                             // 6
                                "V:= V + 1;\r\n"                         // 7
                                "P.Y:= 8;\r\n"                           // 8
                                "end;\r\n"                               // 9
                                "begin\r\n"                              // 10
                                "for I:= 0 to 3 do A(I):= I * 10;\r\n"   // 11
                                "P.X:= 1; P.Y:= 2;\r\n"                  // 12
                                "Inner;\r\n"                             // 13
                                "A(2):= 21;\r\n"                         // 14
                                "end\r\n";
    struct Case {
        const char* text;
        int row; // the row whose scope reads it
        std::vector<std::string> stops;
    } cases[] = {
        // The element: other elements' stores are no change of it.
        {"A(2)", 11, {"A(2) 11: 0 -> 20", "A(2) 14: 20 -> 21"}},
        // A record's component: the other component's store is not.
        {"P.Y", 12, {"P.Y 12: 0 -> 2", "P.Y 8: 2 -> 8"}},
        // A local: compared while its procedure runs; entering it takes the
        // value there without a stop.
        {"V", 6, {"V 6: 0 -> 5", "V 7: 5 -> 6"}},
        // A whole record is one value.
        {"P", 12, {"P 12: P.X=0, P.Y=0 -> P.X=1, P.Y=0", "P 12: P.X=1, P.Y=0 -> P.X=1, P.Y=2",
                   "P 8: P.X=1, P.Y=2 -> P.X=1, P.Y=8"}},
    };
    for (const Case& c : cases) {
        Debugged d(program);
        d.watchpoint(c.text, c.row);
        EXPECT_EQ(d.stops(), c.stops) << c.text;
    }
}

TEST(DataBreak, SubscriptsThatReadVariablesFollowThem)
{
    // A(I) is another element when I changes: that element's value is taken
    // without a stop (nothing wrote it); stores into it are compared.
    const char* const program = "int A(3), I;\r\n"     // 0
                                "begin\r\n"            // 1
                                "A(1):= 5;\r\n"        // 2
                                "I:= 1;\r\n"           // 3
                                "A(0):= 9;\r\n"        // 4
                                "A(1):= 6;\r\n"        // 5
                                "end\r\n";
    Debugged d(program);
    d.watchpoint("A(I)", 2);
    EXPECT_EQ(d.stops(), (std::vector<std::string>{"A(I) 5: 5 -> 6"}));
}

TEST(DataBreak, StepsStopWhereAValueChanges)
{
    Debugged d(kAddProgram);
    d.watchpoint("Total", 7);
    d.session.Breaks().AddAtRow("Main", 8);
    d.session.Run(); // "Total:= 0" stores the value already there
    ASSERT_EQ(d.session.SourceInfo.Line, 8);
    EXPECT_TRUE(d.session.DataBreakHits().empty());
    d.session.StepOver(); // Add(3) changes Total inside the call
    ASSERT_EQ(d.session.DataBreakHits().size(), 1u);
    EXPECT_EQ(d.session.DataBreakHits()[0].At.Line, 4);
    EXPECT_EQ(d.session.DataBreakHits()[0].NewValue, "3");
    EXPECT_EQ(d.session.SourceInfo.Line, 5); // stopped inside Add, after the store
    d.session.StepOver();
    EXPECT_TRUE(d.session.DataBreakHits().empty());
}

TEST(WatchContext, TwoSessionsInOneProcessKeepTheirOwnWatches)
{
    Debugged a(kLoop), b(kLoop);
    a.watchpoint("K", 2);
    SetWatchItem(b.watches, b.watches.Watches, "I", "Main", 3);
    a.session.Run(); // K becomes 1
    ASSERT_EQ(a.session.DataBreakHits().size(), 1u);
    // b has not moved: its machine shows its own values, and a's data
    // breakpoint does not stop it.
    EXPECT_EQ(GetWatchValue(a.watches, a.watches.Watches[0]), "K=1");
    EXPECT_EQ(GetWatchValue(b.watches, TWatchInfo{"K", "Main", 3, false, {}, false}), "K=0");
    EXPECT_EQ(b.watches.Watches.size(), 1u);
    EXPECT_EQ(b.stops(), std::vector<std::string>{});
    EXPECT_TRUE(b.session.Finished());
    EXPECT_EQ(GetWatchValue(a.watches, a.watches.Watches[0]), "K=1");
    EXPECT_EQ(a.watches.Watches.size(), 1u);
}

TEST(DataBreak, TrapRangesHoldEveryStoreThatChangesAValue)
{
    // An engine that stops only after stores into the trap ranges must see
    // the same changes as the check after every instruction: run both side
    // by side, the trapping one looking only where the ranges' bytes changed.
    const char* const program = "type Point = record int X, Y; end;\r\n" // 0
                                "Point P;\r\n"                           // 1
                                "int A(4), B(2,3), I, K;\r\n"            // 2
                                "real R;\r\n"                            // 3
                                "begin\r\n"                              // 4
                                "for I:= 0 to 3 do A(I):= I * 10;\r\n"   // 5
                                "P.X:= 1; P.Y:= 2; K:= 5; R:= 1.5;\r\n"  // 6
                                "A:= Reserve(4*4);\r\n"                  // 7
                                "A(2):= 7; B(1,2):= 3; P.Y:= 8;\r\n"     // 8
                                "K:= K; R:= 2.5;\r\n"                    // 9
                                "end\r\n";
    for (const char* text : {"K", "R", "A(2)", "A", "P.Y", "P"}) {
        Debugged d(program);
        d.session.DataBreaks = nullptr; // the test checks by itself
        TDebugWatches all(&d.machine, &d.map), trapped(&d.machine, &d.map);
        for (TDebugWatches* w : {&all, &trapped}) {
            SetWatchItem(*w, w->Watches, text, "Main", 6);
            w->Watches[0].BreakOnChange = true;
            w->TakeValues();
        }
        auto bytes = [&](const std::vector<TByteRange>& ranges) {
            std::vector<std::uint8_t> out;
            for (const TByteRange& r : ranges)
                for (std::int64_t a = r.first; a < r.second; ++a) out.push_back(d.machine.Store().GetDataByte(a));
            return out;
        };
        std::vector<TByteRange> ranges;
        ASSERT_TRUE(trapped.TrapRanges(ranges)) << text;
        EXPECT_FALSE(ranges.empty()) << text;
        std::vector<std::uint8_t> seen = bytes(ranges);
        std::vector<TDataBreakHit> everyStep, onTraps;
        for (int guard = 0; guard < 100000 && !d.session.Ended(); ++guard) {
            d.session.I2LStepInto();
            if (d.session.Ended()) break;
            all.ValuesChanged(everyStep);
            if (bytes(ranges) == seen) continue;
            trapped.ValuesChanged(onTraps);
            ranges.clear();
            ASSERT_TRUE(trapped.TrapRanges(ranges)) << text;
            seen = bytes(ranges);
        }
        ASSERT_FALSE(everyStep.empty()) << text;
        ASSERT_EQ(onTraps.size(), everyStep.size()) << text;
        for (std::size_t k = 0; k < onTraps.size(); ++k) {
            EXPECT_EQ(onTraps[k].OldValue, everyStep[k].OldValue) << text;
            EXPECT_EQ(onTraps[k].NewValue, everyStep[k].NewValue) << text;
        }
    }
}

TEST(DataBreak, WhatCannotBeTrappedIsCheckedAfterEveryInstruction)
{
    const char* const program = "int A(3), I;\r\n"   // 0
                                "char S;\r\n"        // 1
                                "proc Inner;\r\n"    // 2
                                "int V;\r\n"         // 3
                                "V:= 1;\r\n"         // 4
                                "begin\r\n"          // 5
                                "S:= \"ab\";\r\n"    // 6
                                "Inner;\r\n"         // 7
                                "end\r\n";
    const struct {
        const char* text;
        int row;
    } cases[] = {{"A(I)", 6}, {"S", 6}, {"V", 4}};
    for (const auto& c : cases) {
        Debugged d(program);
        d.watchpoint(c.text, c.row);
        d.watches.TakeValues();
        std::vector<TByteRange> ranges;
        EXPECT_FALSE(d.watches.TrapRanges(ranges)) << c.text;
    }
}

TEST(DataBreak, TheFastAndTheReferenceEngineStopAlike)
{
    // Globals run at engine speed with write traps; locals and variable
    // subscripts go instruction by instruction. Either way every stop is the
    // reference engine's: the same writer, line, values and next instruction.
    const char* const program = "type Point = record int X, Y; end;\r\n"   // 0
                                "Point P;\r\n"                             // 1
                                "int A(4), I, K;\r\n"                      // 2
                                "real R;\r\n"                              // 3
                                "proc Inner;\r\n"                          // 4
                                "int V;\r\n"                               // 5
                                "begin\r\n"                                // 6
                                "for V:= 1 to 3 do K:= K + V;\r\n"          // 7
                                "P.Y:= K;\r\n"                             // 8
                                "end;\r\n"                                 // 9
                                "begin\r\n"                                // 10
                                "for I:= 0 to 3 do A(I):= I * 10;\r\n"     // 11
                                "P.X:= 1; P.Y:= 2; R:= 1.5;\r\n"           // 12
                                "Inner; Inner;\r\n"                        // 13
                                "A:= Reserve(4*4); A(2):= 5; R:= R * 2.0;\r\n" // 14
                                "end\r\n";
    const struct {
        const char* text;
        int row;
        bool trapped; // runs at engine speed
    } cases[] = {{"K", 11, true},  {"R", 11, true},  {"A(2)", 11, true},  {"P.Y", 11, true},
                 {"P", 11, true},  {"A", 11, true},  {"V", 7, false},     {"A(I)", 11, false}};
    for (const auto& c : cases) {
        std::vector<std::string> stops[2];
        int i = 0;
        for (TEngine engine : {TEngine::Reference, TEngine::Fast}) {
            Debugged d(program, engine);
            d.watchpoint(c.text, c.row);
            bool sawTrap = false;
            for (int guard = 0; guard < 100 && !d.session.Ended(); ++guard) {
                d.session.Run();
                sawTrap = sawTrap || LastTrap(d.M).Kind == TTrapKind::Write;
                for (const TDataBreakHit& h : d.session.DataBreakHits())
                    stops[i].push_back(std::to_string(h.WriterPC) + " " + std::to_string(h.At.Line) + ": " +
                                       h.OldValue + " -> " + h.NewValue + " next " +
                                       std::to_string(d.session.CurrentPC()));
            }
            if (engine == TEngine::Fast) {
                EXPECT_EQ(sawTrap, c.trapped) << c.text;
            }
            ++i;
        }
        EXPECT_FALSE(stops[0].empty()) << c.text;
        EXPECT_EQ(stops[1], stops[0]) << c.text;
    }
}
