/*
 * Drives the macro decoder end to end through DecodeMacro. The fixture attaches it to a text view
 * and a single-line command view, installs a scripted event pump and an in-memory clipboard, and
 * records the status and expression panels through callbacks. Each test feeds macro text and then
 * checks the view's text and caret, the status, and the decoder's registers, slots and expression
 * value. Table-driven tests cover the commands, expressions, accumulator commands and
 * conditionals. Others cover slot calls and nesting, breaks through the pump, waits for a key, the
 * scoop register, location markers, persistence of slots in an INI file and the step budget.
 */
#include "ide/editor/MacroDecoder.h"
#include "platform/EventPump.h"
#include "platform/Ini.h"
#include "platform/UiServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace atov;

namespace {

// A decoder over a text view and a command line, with a scripted pump, an
// in-memory clipboard and the status and expression panels recorded.
struct Macro : ::testing::Test {
    TEditEngine view, cmd;
    TMacroDecoder d;
    ScriptedPump pump;
    MemoryClipboard board;
    std::string status, expression;
    std::vector<std::string> statuses;
    // Returned to the decoder through ShiftState, so a test can simulate Shift being held.
    bool shift = false;

    void SetUp() override
    {
        view.KeyMapping = kmRUK;
        view.Searcher.IgnoreCase = true;
        cmd.EditorStyle = esSingleLine;
        cmd.KeyMapping = kmRUKLite;
        d.Attach(&view, &cmd);
        d.PumpIntervalUs = 0;
        d.StepBudget = 1000000; // a runaway macro fails its test instead of hanging it
        d.ShiftState = [this] { return shift; };
        d.OnStatusUpdate = [this](const std::string& s) {
            status = s;
            statuses.push_back(s);
        };
        d.OnExpressionOutput = [this](const std::string& s) { expression = s; };
        // The pump and clipboard are set process-wide, so TearDown sets them back to null before
        // these members are destroyed.
        setCurrentPump(&pump);
        setClipboard(&board);
        pump.idleLimit = 1000000;
    }
    void TearDown() override
    {
        setCurrentPump(nullptr);
        setClipboard(nullptr);
    }
    // Placing the caret at the start and clearing undo keeps one case's edits out of the next
    // case's Undo.
    void load(std::string_view text)
    {
        view.SetText(text);
        view.SetPosition({0, 0});
        view.ClearUndo();
    }
    bool run(std::string_view macro) { return d.DecodeMacro(macro); }
    // The expression is wrapped in parentheses and run as a macro, and the value is read from
    // Global. Clearing expression first separates a fresh panel message from a stale one.
    std::int64_t eval(std::string_view expr)
    {
        expression.clear();
        run("(" + std::string(expr) + ")");
        return d.ExpressEval.Global;
    }
};

struct CommandCase {
    // doc is the starting text, macro the input, text the expected result and result what
    // DecodeMacro must return.
    const char* doc;
    const char* macro;
    const char* text;
    bool result;
    const char* status; // nullptr: not checked
    int caret;          // linear offset; -1: not checked
};

} // namespace

TEST_F(Macro, Commands)
{
    // Each row runs on a freshly loaded doc. A leading count repeats the next command, and #
    // repeats it until an error, which then fails the run while keeping the edits made so far:
    // #{Sx D} on x1x2x3 deletes each x before the search fails.
    const CommandCase cases[] = {
        {"", "3Iab\x1b", "ababab", true, "Ok", 6},
        {"x1x2x3", "#{Sx\x1b" "D}", "123", false, "Not Found", -1},
        {"abcdef", "3\x01" "D", "def", true, nullptr, 0},
        {"a.b.c", "#F.\x1b-\x1b", "a-b-c", false, "Not Found: \".\"", -1},
        {"a.b.c", "2F.\x1b\x1b", "abc", true, "Ok", -1},
        {"a.b.c", "\x04-#F.\x1b..\x1b", "a..b..c", false, "Not Found: \".\"", 1}, // backwards, past each new text
        {"", "H141", "A", true, nullptr, 1},
        {"", "3h2a", "***", true, nullptr, -1},
        {"", "H", "", false, "Hex Number?", -1},
        {"abc\r\ndef", "R", "\r\ndef", true, nullptr, 0},
        {"abc\r\ndef", "RR", "def", true, nullptr, 0},       // at a line end R takes the line end
        {"abc", "\x04R", "abc", false, "End", -1},            // at the end of the text: error 3
        {"abc", "D", "abc", false, "Start", -1},
        {"", "Q", "", false, "Unknown Command: Q", -1},
        {"", ";", "", false, "No Loop", -1},
        {"", "{Ia\x1b;Ib\x1b}Ic\x1b", "ac", true, "Ok", -1},  // ";" leaves the block only
        {"", "2{Ia\x1b{Ib\x1b}}", "abab", true, nullptr, -1},
        {"", "3{Iq}\x1b}", "q}q}q}", true, nullptr, -1},     // a brace inside a text is no block end
        {"", "\x1b\x1b Ix\x1b\r", "x", true, "Ok", -1},
        {"ab", "#\x01", "ab", false, "End", 2},               // repetitions stop at the first error
        {"", "Iab\x1b\x0f", "", true, nullptr, -1},           // Ctrl+O undoes
        {"", "\x0f", "", true, "Undo Empty", -1},              // a continuing code
        {"", "\x1eQ\x1e\x01", "Q\x01", true, "Ok", 2},          // Ctrl+^: the next character literally
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "macro " << testing::PrintToString(std::string(c.macro)));
        load(c.doc);
        status.clear();
        EXPECT_EQ(run(c.macro), c.result);
        EXPECT_EQ(view.GetText(), c.text);
        if (c.status) {
            EXPECT_EQ(status, c.status);
        }
        if (c.caret >= 0) {
            // LinearOf counts a CRLF as two characters.
            EXPECT_EQ(view.Buffer().LinearOf(view.Position()), c.caret);
        }
        // A row with a leading '-' leaves the search direction backwards, so it is reset before
        // the next row.
        d.FwdSearch = true;
    }
}

TEST_F(Macro, ViewStoresTheTextUpToTheFirstEscPair)
{
    load("2Ix\x1b\x1bjunk");
    // V copies the view's text up to and including the first Esc of an Esc Esc pair into the
    // current slot and the command line. With no pair it stores the whole text and reports Esc
    // Esc?.
    EXPECT_TRUE(run("V"));
    EXPECT_EQ(d.CmdArray[0], "2Ix\x1b");
    EXPECT_EQ(cmd.GetText(), "2Ix\x1b");
    load("");
    // Running the stored slot inserts x twice.
    EXPECT_TRUE(run(d.CmdArray[0]));
    EXPECT_EQ(view.GetText(), "xx");

    load("no pair");
    run("V");
    EXPECT_EQ(status, "Esc Esc?");
    EXPECT_EQ(d.CmdArray[0], "no pair");
}

TEST_F(Macro, SearchDirectionAndCase)
{
    load("Ab ab AB");
    // From the end of the line, the backward search finds AB at column 6 because the fixture set
    // IgnoreCase.
    view.SetPosition({8, 0});
    EXPECT_TRUE(run("-Sab\x1b"));
    EXPECT_FALSE(d.FwdSearch); // stays backwards
    EXPECT_EQ(view.Marker().Start(), (TPoint{6, 0}));
    EXPECT_TRUE(d.ExtendedImmediate(29)); // case-sensitive now
    EXPECT_TRUE(d.ExtendedImmediate(31)); // forwards again
    view.SetPosition({0, 0});
    // Now forward and case-sensitive from the start, Sab skips Ab and matches at column 3.
    EXPECT_TRUE(run("Sab\x1b"));
    EXPECT_EQ(view.Marker().Start(), (TPoint{3, 0}));
    // An insertion after a match keeps the match.
    EXPECT_TRUE(run("I!\x1b"));
    EXPECT_EQ(view.GetText(), "Ab ab! AB");
}

struct ExprCase {
    const char* expr;
    std::int32_t value;
    const char* message; // "" : none
};

TEST_F(Macro, Expressions)
{
    const ExprCase cases[] = {
        {"2+3*4", 14, ""},       {"7\\3", 1, ""},        {"1<2", 1, ""},          {"~0", -1, ""},
        {"~1", -2, ""},          {"8-2-3", 3, ""},       {"-7/2", -3, ""},        {"-7\\2", -1, ""},
        {"$ff", 255, ""},        {"^A", 65, ""},         {"2*-3", -6, ""},        {"--3", 3, ""},
        {"6&3!8", 10, ""},       {"2 >= 2", 1, ""},      {"2#2", 0, ""},          {"3<=2", 0, ""},
        {"(1+2)*3", 9, ""},      {"Z", 1048576, ""},     {"$FFFFFFFF", -1, ""},   {"2147483647+1", -2147483647 - 1, ""},
        {"?", 0, "syntax"},      {"$", 0, "hex?"},       {"1 2", 1, "expr?"},     {"(1", 1, "expr?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // The preset shows whether each evaluation wrote Global.
        d.ExpressEval.Global = 12345;
        EXPECT_EQ(eval(c.expr), c.value);
        EXPECT_EQ(expression, c.message);
    }
    // Without a closing ")" at all.
    run("(1");
    EXPECT_EQ(d.ExpressEval.Global, 1);
    EXPECT_EQ(expression, "expr?");

    // Failures leave Global alone.
    for (const char* bad : {"5/0", "5\\0", "(-2147483647-1)/-1", "(-2147483647-1)\\-1", "2147483648", "$100000000"}) {
        SCOPED_TRACE(bad);
        d.ExpressEval.Global = 77;
        EXPECT_EQ(eval(bad), 77);
        EXPECT_EQ(expression, "div by 0");
    }
}

TEST_F(Macro, ExpressionPrimariesReadTheText)
{
    load("ab\r\ncd");
    view.SetPosition({1, 1});
    // "." is the caret's linear offset: at {1,1} in ab CRLF cd it is 2 + 2 + 1 = 5.
    EXPECT_EQ(eval("."), 5);
    EXPECT_EQ(eval("C"), 1);
    // @ reads the character at the caret and _ the one before it.
    EXPECT_EQ(eval("@"), 'd');
    EXPECT_EQ(eval("_"), 'c');
    run("(7)");
    // % is the previous value, here 7, so %*2 is 14.
    EXPECT_EQ(eval("%*2"), 14);
    view.SetPosition({0, 0});
    // With no character before the caret _ yields 0 with start?, and with none at the caret @
    // yields 0 with End?.
    EXPECT_EQ(eval("_"), 0);
    EXPECT_EQ(expression, "start?");
    view.SetPosition({2, 1});
    EXPECT_EQ(eval("@"), 0);
    EXPECT_EQ(expression, "End?");
}

TEST_F(Macro, Accumulator)
{
    // From the rows: BD and BH insert the value as decimal or as eight hex digits, BS and bn show
    // it in the panel, BA inserts the character, Ba the low byte (321 is 0x141, so A), and B?
    // changes nothing. A bare B fails with Missing B-Command Arg.
    struct Case {
        const char* macro;
        const char* text;
        const char* panel;
    } cases[] = {
        {"(42)B3(0)-B3BD", "42", nullptr},
        {"(255)BH", "000000FF", nullptr},
        {"(-1)BS", "", "FFFFFFFF"},
        {"(-5)bn", "", "-5"},
        {"(65)BA", "A", nullptr},
        {"(321)Ba", "A", nullptr}, // the low byte
        {"B?", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macro);
        load("");
        EXPECT_TRUE(run(c.macro));
        EXPECT_EQ(view.GetText(), c.text);
        if (c.panel) {
            EXPECT_EQ(expression, c.panel);
        }
    }
    EXPECT_FALSE(run("B"));
    EXPECT_EQ(expression, "Missing B-Command Arg");

    // "BT"/"BX": the register's text as a literal.
    for (auto [text, value] : std::initializer_list<std::pair<const char*, int>>{
             {" 123\r\n", 123}, {"-$10", -16}, {"$ff", 255}, {"12a", 0}, {"", 0}, {"99999999999", 0}}) {
        // BT parses the register as a number, allowing leading spaces, a trailing CRLF, $ for hex
        // and a minus sign. Text that is not a whole number, is empty or overflows gives 0,
        // replacing the 9.
        d.XRegister.Initialize();
        d.XRegister.InsertString(text);
        run("(9)BT");
        EXPECT_EQ(d.ExpressEval.Global, value) << text;
    }
}

TEST_F(Macro, Conditionals)
{
    load("");
    // [...] runs only for a nonzero value. Skipping matches brackets, so a nested block is skipped
    // whole and a ] inside inserted text does not close it.
    EXPECT_TRUE(run("(0)[Ix\x1b]Iy\x1b"));
    EXPECT_EQ(view.GetText(), "y");
    load("");
    EXPECT_TRUE(run("(1)[Ix\x1b]Iy\x1b"));
    EXPECT_EQ(view.GetText(), "xy");
    load("");
    EXPECT_TRUE(run("(0)[(1)[Ia\x1b]Ib\x1b]Ic\x1b")); // nested, skipped whole
    EXPECT_EQ(view.GetText(), "c");
    load("");
    EXPECT_TRUE(run("(0)[I]\x1b]Ic\x1b")); // a bracket inside a text does not close
    EXPECT_EQ(view.GetText(), "c");
    // An unclosed bracket that is skipped still succeeds but reports missing ] in the panel.
    EXPECT_TRUE(run("(0)[Ix"));
    EXPECT_EQ(expression, "missing ]");
    // A loop that counts down with a variable.
    load("");
    // The count kept by B1 drives three rounds of the endless # block, and (%=0)[;] leaves it once
    // the count reaches zero.
    EXPECT_TRUE(run("(3)B1#{-B1[Ia\x1b(%-1)+B1]-B1(%=0)[;]}"));
    EXPECT_EQ(view.GetText(), "aaa");
}

TEST_F(Macro, SlotCalls)
{
    load("");
    d.CmdArray[3] = "Iz\x1b";
    // A count before P runs the slot that many times.
    EXPECT_TRUE(run("2P3"));
    EXPECT_EQ(view.GetText(), "zz");

    const std::pair<const char*, const char*> errors[] = {
        {"P0", "Infinite Loop"}, {"P", "Missing Number Argument"}, {"P32", "Invalid Command Line Number"}};
    // These errors set the status but neither fail the macro nor run slot 0.
    for (auto [macro, text] : errors) {
        load("");
        d.CmdArray[0] = "Iq\x1b";
        EXPECT_TRUE(run(macro)) << macro; // the macro goes on
        EXPECT_EQ(status, text);
        EXPECT_EQ(view.GetText(), "");
    }

    // A failure inside a called slot fails the caller's next check.
    load("abc");
    d.CmdArray[4] = "Sx\x1b";
    // The failed search inside slot 4 fails the whole run before Iq is reached.
    EXPECT_FALSE(run("P4Iq\x1b"));
    EXPECT_EQ(status, "Not Found");
    EXPECT_EQ(view.GetText(), "abc");

    // Indirect recursion ends at the nesting limit.
    load("");
    // Slots 1 and 2 call each other until the nesting limit stops the run with Infinite Loop, so
    // Iafter never runs.
    d.CmdArrayInx = 0;
    d.CmdArray[1] = "P2";
    d.CmdArray[2] = "P1";
    EXPECT_FALSE(run("P1Iafter\x1b"));
    EXPECT_EQ(status, "Infinite Loop");
    EXPECT_EQ(view.GetText(), "");
}

TEST_F(Macro, BreakAndPumping)
{
    // Pause (BreakFlag) arrives through the pump during an endless block.
    load("");
    // Five queued actions, the last calling Break, so the endless block stops after exactly five
    // polls.
    for (int i = 0; i < 4; ++i)
        pump.add([] {});
    pump.add([this] { d.Break(); });
    EXPECT_FALSE(run("#{Ia\x1b}"));
    EXPECT_EQ(status, "Break");
    EXPECT_LE(view.GetText().size(), 5u);
    EXPECT_EQ(pump.polls(), 5u);

    // "J" pumps each time round.
    load("");
    for (int i = 0; i < 9; ++i)
        pump.add([] {});
    pump.add([this] { d.Break(); });
    EXPECT_FALSE(run("Ib\x1bJ"));
    EXPECT_EQ(view.GetText(), std::string(5, 'b')); // two pumps a round: before "I" and at "J"
    EXPECT_EQ(status, "Break");

    // A new run starts unbroken; a repeated immediate command stops at the end of the text.
    load("ab");
    // Polls add up across runs, so the difference shows that the new run did not inherit the break
    // and stopped within three polls at the end of the text.
    const auto before = pump.polls();
    EXPECT_FALSE(run("#\x01"));
    EXPECT_LE(pump.polls() - before, 3u);
}

TEST_F(Macro, KeyWaitTakesTheNextTypedCharacter)
{
    load("");
    pump.add([] {});
    // On the second poll the decoder waits for a key. KeyTyped hands it q, K yields its code, BA
    // inserts it and the panel reads ok.
    pump.add([this] { EXPECT_TRUE(d.WaitingForKey()); EXPECT_TRUE(d.KeyTyped('q')); });
    EXPECT_TRUE(run("(K)BA"));
    EXPECT_EQ(view.GetText(), "q");
    EXPECT_EQ(expression, "ok");
    EXPECT_FALSE(d.KeyTyped('r')); // nobody waits now

    // A Break during the wait makes K yield 0.
    pump.add([] {});
    pump.add([this] { d.Break(); });
    d.ExpressEval.Global = 5;
    run("(K)");
    EXPECT_EQ(d.ExpressEval.Global, 0);

    // While the pump reports closing, K yields 0, so K+1 is 1.
    pump.setClosing(true);
    run("(K+1)");
    EXPECT_EQ(d.ExpressEval.Global, 1);
}

TEST_F(Macro, ScoopRegister)
{
    load("abc");
    view.SetPosition({3, 0});
    EXPECT_TRUE(run("\x12")); // Ctrl+R: scoop on
    EXPECT_TRUE(d.ScoopOn());
    // (the view reports its sweeps to the decoder, as TCodeEditor wires it)
    view.OnScoopEvent = [this](TScoopCommand c, TPoint a, TPoint b) { d.ScoopNotice(c, a, b); };
    // Each backspace is reported to the decoder, which puts the deleted character in front of the
    // register, so deleting c, b, a leaves abc in text order.
    for (int i = 0; i < 3; ++i)
        view.KeyPress(8);
    EXPECT_EQ(d.XRegister.GetString(), "abc");
    EXPECT_EQ(view.GetText(), "");

    load("abcd");
    view.SetPosition({3, 0});
    d.XRegister.Initialize();
    // 18 is the same toggle as Ctrl+R.
    d.ExtendedImmediate(18);
    // Moving back adds characters to the register; moving forward over them takes them off the
    // front again. Moving past what the register holds empties it and turns scoop off.
    run("3\x11"); // back over abc
    EXPECT_EQ(d.XRegister.GetString(), "abc");
    run("2\x01"); // forward over two
    EXPECT_EQ(d.XRegister.GetString(), "c");
    run("2\x01"); // more than it holds: empty, scoop off
    EXPECT_EQ(d.XRegister.Length(), 0);
    EXPECT_FALSE(d.ScoopOn());

    load("ab\r\ncd");
    view.SetPosition({2, 1});
    d.ExtendedImmediate(18);
    run("3\x11");
    // A line end is scooped as its two bytes.
    EXPECT_EQ(d.XRegister.GetString(), "\r\ncd");
    run("\x01");
    EXPECT_EQ(d.XRegister.GetString(), "cd");
    EXPECT_EQ(d.RegisterLength(), 2);

    // Ctrl+Y puts it back and empties it; a paste turns scoop off.
    run("\x06");
    EXPECT_FALSE(d.ScoopOn());
    view.SetPosition({0, 0});
    EXPECT_TRUE(run("\x19"));
    EXPECT_EQ(view.GetText(), "cdab\r\ncd");
    EXPECT_EQ(d.XRegister.Length(), 0);
    d.ExtendedImmediate(18);
    // A clipboard paste into the view also ends scoop and leaves no move-marking active.
    board.setText("x");
    view.PasteFromClipboard();
    EXPECT_FALSE(d.ScoopOn());
    EXPECT_FALSE(view.MoveMarking);
}

TEST_F(Macro, RegisterLimitsAndClipboard)
{
    TXRegister r;
    // InsertString prepends. When the total exceeds kSize it fails and keeps the last kSize bytes,
    // so the front of the long text is lost.
    EXPECT_TRUE(r.InsertString("world"));
    EXPECT_TRUE(r.InsertString("hello "));
    EXPECT_EQ(r.GetString(), "hello world");
    EXPECT_FALSE(r.InsertString(std::string(TXRegister::kSize, 'x') + "END"));
    EXPECT_EQ(r.Length(), TXRegister::kSize);
    EXPECT_EQ(r.GetString().substr(TXRegister::kSize - 15), "xENDhello world");

    r.Initialize();
    r.InsertString("a\r\nb");
    // Copying out turns CRLF into LF; copying in turns LF into CRLF, converts UTF-8 as noted, and
    // prepends.
    r.CopyToClipBoard();
    EXPECT_EQ(board.text(), "a\nb");
    board.setText("\xc3\xa9\n"); // e acute, CP437 0x82
    r.CopyFromClipBoard();
    EXPECT_EQ(r.GetString(), "\x82\r\na\r\nb");

    // The keys of the view: F5 inserts, F8 empties, Ctrl+F2 / Ctrl+F1 and their statuses.
    load("");
    d.XRegister.InsertString("reg");
    // InsertRegister leaves the register as it is, and RegisterFromClipboard prepends the
    // clipboard copy.
    d.InsertRegister();
    EXPECT_EQ(view.GetText(), "reg");
    d.RegisterToClipboard();
    EXPECT_EQ(board.text(), "reg");
    EXPECT_EQ(status, "Copied");
    d.RegisterFromClipboard();
    EXPECT_EQ(d.XRegister.GetString(), "regreg");
    EXPECT_EQ(status, "Pasted");
    d.ClearRegister();
    EXPECT_EQ(d.RegisterLength(), 0);
    // X with an empty register succeeds and leaves the text unchanged.
    EXPECT_TRUE(run("X"));
    EXPECT_EQ(view.GetText(), "reg");
}

TEST_F(Macro, LocationMarkersAlternate)
{
    load("one\r\ntwo\r\nthree");
    view.SetPosition({1, 0});
    // With two markers dropped, each jump goes to the one not used last, starting with the most
    // recent, so jumps alternate.
    d.DropLocMarker();
    view.SetPosition({2, 2});
    d.DropLocMarker();
    view.SetPosition({0, 1});
    d.GoToLocMarker();
    EXPECT_EQ(view.Position(), (TPoint{2, 2}));
    d.GoToLocMarker();
    EXPECT_EQ(view.Position(), (TPoint{1, 0}));
    d.GoToLocMarker();
    EXPECT_EQ(view.Position(), (TPoint{2, 2}));

    load("");
    status.clear();
    // In an empty text the marker lies out of range: the status reads Range?, while the view's own
    // Error stays reNone.
    d.GoToLocMarker();
    EXPECT_EQ(status, "Range?");
    EXPECT_EQ(view.Error, reNone);
}

TEST_F(Macro, SlotsPersist)
{
    // The process id in the name keeps concurrent runs apart.
    const auto path = std::filesystem::temp_directory_path() / ("macro_slots_" + std::to_string(::getpid()) + ".ini");
    {
        IniFile ini(path.string());
        d.CmdArrayInx = 2;
        cmd.SetText("\x1b" "3Iab\x1b");
        d.SaveSlots(ini);
        // A slot is stored as two hex digits per byte, so six bytes give twelve digits, and the
        // current index is stored beside it.
        EXPECT_EQ(ini.readString("CurrentMacros", "Macro2"), "1B334961621B");
        EXPECT_EQ(ini.readString("CurrentMacros", "CurrentInx"), "2");
        // On load an index outside 0..31 becomes 0, and text that is not hex leaves the slot
        // empty.
        ini.writeString("CurrentMacros", "CurrentInx", "40");
        ini.writeString("CurrentMacros", "Macro5", "ZZ");
        ini.save();
    }
    TEditEngine v2, c2;
    TMacroDecoder other;
    other.Attach(&v2, &c2);
    IniFile ini(path.string());
    other.LoadSlots(ini);
    EXPECT_EQ(other.CmdArrayInx, 0);
    EXPECT_EQ(other.CmdArray[2], "\x1b" "3Iab\x1b");
    EXPECT_EQ(other.CmdArray[5], "");
    // The index wraps between 31 and 0 in both directions.
    other.CmdArrayInx = 31;
    other.IncCmdArrayInx();
    EXPECT_EQ(other.CmdArrayInx, 0);
    other.DecCmdArrayInx();
    EXPECT_EQ(other.CmdArrayInx, 31);
    std::filesystem::remove(path);
}

TEST_F(Macro, SaveRequestAndStepBudget)
{
    int saves = 0;
    d.OnSave = [&] { ++saves; };
    load("");
    // Ctrl+P calls OnSave and the run succeeds.
    EXPECT_TRUE(run("\x10"));
    EXPECT_EQ(saves, 1);
    // With only 50 steps allowed, the endless J loop fails by itself, having inserted at most 50
    // characters.
    d.StepBudget = 50;
    EXPECT_FALSE(run("Ia\x1bJ"));
    EXPECT_LE(view.GetText().size(), 50u);
}
