// Breakpoints, the Debug Console's texts and the scripts of atov debug.
#include "debugger/Breakpoints.h"
#include "debugger/DebugScript.h"
#include "debugger/DebugTexts.h"
#include "debugger/OpcodeHelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace atov;

namespace {

// Rows 2 and 3 have no code: they bind to the code of row 4.
std::int32_t fakeLineToPC(const std::string& file, std::int32_t line)
{
    // Any file other than Main has no code, so its rows bind to nothing.
    if (file != "Main") return -1;
    static const std::map<std::int32_t, std::int32_t> pcs = {{0, 1}, {1, 6}, {4, 30}, {5, 42}};
    auto it = pcs.lower_bound(line);
    // A line past row 5 has no entry and gets 42, the last PC.
    return it == pcs.end() ? 42 : it->second;
}

} // namespace

TEST(DebuggerBreaks, SetToggleDeleteAndRefresh)
{
    TBreakList list;
    // LineToPC and OnMark are injected; each gutter mark is recorded as +file:line or -file:line,
    // so the order of marks can be checked.
    list.LineToPC = fakeLineToPC;
    std::vector<std::string> marks;
    list.OnMark = [&](const std::string& f, std::int32_t l, bool on) {
        marks.push_back((on ? "+" : "-") + f + ":" + std::to_string(l));
    };

    list.AddAtRow("Main", 2); // no code on row 2: the next code row's PC
    EXPECT_EQ(list.Items()[0].PC, 30);
    // AtBreakPoint matches the PC exactly; 31 lies inside no breakpoint.
    EXPECT_TRUE(list.AtBreakPoint(30));
    EXPECT_FALSE(list.AtBreakPoint(31));

    // The gutter toggles; "Set Break Point At Cursor" twice gives two.
    list.Toggle("Main", 5);
    // The second toggle removes the breakpoint the first one added, leaving row 5 without one.
    list.Toggle("Main", 5);
    EXPECT_EQ(list.IndexOfBreakPoint("Main", 5), -1);
    list.AddAtRow("Main", 5);
    list.AddAtRow("Main", 5);
    EXPECT_EQ(list.Count(), 3u);
    // With two breakpoints on row 5, the index of the first one, 1, is returned; file names
    // compare case-sensitively.
    EXPECT_EQ(list.IndexOfBreakPoint("Main", 5), 1);
    EXPECT_EQ(list.IndexOfBreakPoint("main", 5), -1);

    list.AddAtRow("/lib/util.tov", 3); // a file without code never matches
    EXPECT_EQ(list.Items()[3].PC, -1);
    // A PC of -1 never reports a breakpoint, even though one breakpoint holds -1.
    EXPECT_FALSE(list.AtBreakPoint(-1));

    // Indices out of range are ignored, so the count stays 4.
    list.DeleteBreakItem(7);
    list.DeleteBreakItem(-1);
    EXPECT_EQ(list.Count(), 4u);
    marks.clear();
    list.DeleteBreakItem(1); // row 5 keeps its mark: another breakpoint is there
    // Deleting one of the duplicates takes the mark off and puts it back, because the other
    // breakpoint is still on that row.
    EXPECT_EQ(marks, (std::vector<std::string>{"-Main:5", "+Main:5"}));

    // After a compile the PCs are computed afresh, order kept.
    list.LineToPC = [](const std::string&, std::int32_t line) { return 100 + line; };
    list.RefreshBreakpoints();
    // Three breakpoints remain after the deletion, and the util file's breakpoint keeps third
    // place.
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Items()[0].PC, 102);
    EXPECT_EQ(list.Items()[1].PC, 105);
    EXPECT_EQ(list.Items()[2].Filename, "/lib/util.tov");

    list.ClearBreaks();
    EXPECT_EQ(list.Count(), 0u);
    // Clearing removes every mark; the last one reported is the first breakpoint's, on row 2.
    EXPECT_EQ(marks.back(), "-Main:2");
}

TEST(DebuggerTexts, NumbersAndStatusFields)
{
    const struct {
        std::int32_t v;
        const char* hex;
    } hexes[] = {{0, "00"}, {255, "FF"}, {256, "0100"}, {65535, "FFFF"}, {65536, "010000"},
                 {16777215, "FFFFFF"}, {16777216, "01000000"}, {-1, "FFFFFFFF"}};
    for (const auto& h : hexes) EXPECT_EQ(StackHexText(h.v), h.hex) << h.v;

    // A PC shows eight hex digits after $, an opcode two.
    EXPECT_EQ(PCText(1), "$00000001");
    EXPECT_EQ(OpcodeText(0x07), "$07");
    // The heap pointer shows as decimal and then $ with at least four hex digits; 70000 is $11170
    // and needs five.
    EXPECT_EQ(HeapPtrText(70000), "70000 $11170");
    EXPECT_EQ(HeapPtrText(255), "255 $00FF");
    EXPECT_EQ(ThousandsText(65535), "65,535");
    EXPECT_EQ(ThousandsText(-1234567), "-1,234,567");
    EXPECT_EQ(ThousandsText(999), "999");
    // The smallest 64-bit value is grouped correctly as well.
    EXPECT_EQ(ThousandsText(-9223372036854775807LL - 1), "-9,223,372,036,854,775,808");
    EXPECT_EQ(DebugStateText(TDebugState::Finished), std::string("Finished"));
}

TEST(DebuggerTexts, Grids)
{
    TBreakInfo util;
    util.Filename = "/x/lib/util.tov";
    util.Line = 12;
    util.PC = 0x1A;
    // The columns are the 1-based number, the line, the PC in four hex digits, the file's base
    // name without directory or extension, the condition, the hits, and the limit, which is blank
    // when it is 0.
    EXPECT_EQ(BreakGridRow(0, util), (TGridRow{"1", "12", "001A", "util", "", "0", ""}));
    TBreakInfo main;
    main.Filename = "Main";
    main.Line = 3;
    main.Condition = "I = 7";
    main.Hits = 2;
    main.HitLimit = 5;
    // With PC left at its default, the column reads FFFFFFFF.
    EXPECT_EQ(BreakGridRow(4, main), (TGridRow{"5", "3", "FFFFFFFF", "Main", "I = 7", "2", "5"}));
    // A backslash path with an upper-case extension is cut down to its base name as well.
    EXPECT_EQ(BreakFileText("C:\\TOV\\LIB.TOV"), "LIB");

    // 3.125 is 0x4009000000000000: low word first on the stack.
    const std::vector<std::int32_t> stack = {0x00000000, 0x40090000, 7};
    // Row n shows the word n-1 below the top, labelled with its index from the bottom; the real
    // column reads that word as the high half with the word beneath it as the low half, and is
    // blank for the bottom word; rows past the stack are all blank.
    EXPECT_EQ(StackGridRow(stack, 1), (TGridRow{"2", "7", "07", "0.000"}));
    EXPECT_EQ(StackGridRow(stack, 2), (TGridRow{"1", "1074331648", "40090000", "3.125"}));
    EXPECT_EQ(StackGridRow(stack, 3), (TGridRow{"0", "0", "00", ""}));
    EXPECT_EQ(StackGridRow(stack, 4), (TGridRow{"", "", "", ""}));

    std::array<std::int32_t, 8> display{};
    display[0] = 0x1234;
    // The first column is the 0-based index of row n, and the value is shown as eight hex digits.
    EXPECT_EQ(VectorGridRow(display, 1), (TGridRow{"0", "00001234"}));
    EXPECT_EQ(VectorGridRow(display, 8), (TGridRow{"7", "00000000"}));

    TCodeArray image(20);
    // Byte i is i*7 mod 256, with byte 17 overwritten by 'A'.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    image[17] = 'A';
    // Row 0 is followed by one row per 16 bytes: 20 bytes need rows 1 and 2, giving 3 in all, and
    // row 2 starts at address 0x10.
    EXPECT_EQ(MemoryGridRows(image.size()), 3);
    EXPECT_EQ(MemoryGridRows(0), 1);
    // The 18 columns are the address, the 16 bytes, and the text.
    EXPECT_EQ(MemoryGridHeader().size(), 18u);
    const TGridRow second = MemoryGridRow(image, 2);
    ASSERT_EQ(second.size(), 18u);
    EXPECT_EQ(second[0], "0010");
    EXPECT_EQ(second[2], "41");
    EXPECT_EQ(second[5], "-");
    // Bytes 16, 18 and 19 are 112, 126 and 133: 'p', '~' and the raw byte 0x85; bytes 20 to 31 lie
    // past the end and show '-'.
    EXPECT_EQ(second[17], std::string("p") + "A" + "~\x85" + "------------");
    // A released image shows nothing but "-".
    EXPECT_EQ(MemoryGridRow({}, 1)[1], "-");
}

TEST(DebuggerTexts, MemoryStatusAndByteEditing)
{
    TCodeArray image = {0x00, 0x12, 0x00, 0xFF};
    // "FF" typed into the byte before an FF.
    const std::optional<std::uint8_t> typed = ParseByteCell("FF");
    ASSERT_TRUE(typed);
    const std::uint8_t old = image[2];
    image[2] = *typed;
    // Every field ends with a space; with bytes 2 and 3 both FF, the word reads FFFF, which is
    // 65,535 unsigned and -1 signed.
    TMemoryStatus s = MemoryStatus(image, 2);
    EXPECT_EQ(s.Byte, "$FF ");
    EXPECT_EQ(s.ByteDec, "255 ");
    EXPECT_EQ(s.Word, "$FFFF ");
    EXPECT_EQ(s.WordUnsigned, "65,535 ");
    EXPECT_EQ(s.WordSigned, "-1 ");
    // The status line puts the address first, as $0002 and 2, then the byte and word fields after
    // their labels.
    EXPECT_EQ(MemoryStatusText(s), " Add:$0002 2  Byte:$FF 255  Word:$FFFF 65,535 -1 ");
    image[2] = old; // Escape restores the byte
    EXPECT_EQ(MemoryStatus(image, 2).Byte, "$00 ");

    // The word at the last byte and bytes outside the image are read checked.
    EXPECT_EQ(MemoryStatus(image, 3).Word, "- ");
    // Address 4 is past the end of the 4-byte image, and an empty image shows "-" at 0.
    EXPECT_EQ(MemoryStatus(image, 4).Byte, "- ");
    EXPECT_EQ(MemoryStatus({}, 0).Byte, "- ");

    const struct {
        const char* text;
        int value; // -1: nothing stored
    } cells[] = {{"f", 15}, {"0a", 10}, {"FF", 255}, {"", -1}, {"100", -1}, {"F F", -1}, {"G1", -1}, {"$F", -1}, {"-1", -1}};
    for (const auto& c : cells) {
        const auto v = ParseByteCell(c.text);
        EXPECT_EQ(v ? int(*v) : -1, c.value) << c.text;
    }
}

TEST(DebuggerTexts, FpuColumn)
{
    // FpuColumn gives "1" or "0" for each flag in header order; only ZE, at 11, is set.
    EXPECT_STREQ(FPUHeader()[11], "ZE");
    TFpuFlags f;
    f.ZE = true;
    const auto col = FpuColumn(f);
    EXPECT_EQ(col[11], "1");
    for (std::size_t i = 0; i < col.size(); ++i)
        if (i != 11) {
            EXPECT_EQ(col[i], "0") << FPUHeader()[i];
        }
}

TEST(DebuggerScript, ParsesCommands)
{
    std::vector<TDebugCommand> cmds;
    std::string error;
    // The script mixes a # comment, a blank line, CRLF, surrounding spaces, tab separators, and a
    // file name with a space.
    ASSERT_TRUE(ParseDebugScript("# set up\n\nbreak 5\r\nbreak lib/util.tov:12\n  run  \nbreaks\ndelete 1\nclear\n"
                                 "step\nnext\nstepi\nnexti\nreset\n"
                                 "break 7 if I > 2\nbreak lib/util.tov:3 after 4\nbreak 9 after 2 if (A(I) # 0) & B\n"
                                 "break my lib.tov:2\tif\tX\n",
                                 "s.dbg", cmds, error))
        << error;
    ASSERT_EQ(cmds.size(), 15u);
    EXPECT_EQ(cmds[0].Kind, TDebugCommandKind::Break);
    EXPECT_EQ(cmds[0].Number, 5);
    EXPECT_EQ(cmds[0].File, "");
    EXPECT_EQ(cmds[0].ScriptLine, 3);
    EXPECT_EQ(cmds[1].File, "lib/util.tov");
    EXPECT_EQ(cmds[1].Number, 12);
    EXPECT_EQ(cmds[2].Kind, TDebugCommandKind::Run);
    EXPECT_EQ(cmds[4].Kind, TDebugCommandKind::Delete);
    EXPECT_EQ(cmds[10].Kind, TDebugCommandKind::Reset);
    // reset counts as moving the program, and listing breaks does not.
    EXPECT_TRUE(MovesProgram(cmds[10].Kind));
    EXPECT_FALSE(MovesProgram(cmds[3].Kind));
    EXPECT_EQ(cmds[0].Text, "");
    EXPECT_EQ(cmds[0].HitLimit, 0);
    EXPECT_EQ(cmds[11].Number, 7);
    EXPECT_EQ(cmds[11].Text, "I > 2");
    EXPECT_EQ(cmds[11].HitLimit, 0);
    EXPECT_EQ(cmds[12].File, "lib/util.tov");
    EXPECT_EQ(cmds[12].Number, 3);
    EXPECT_EQ(cmds[12].HitLimit, 4);
    EXPECT_EQ(cmds[12].Text, "");
    EXPECT_EQ(cmds[13].Number, 9);
    EXPECT_EQ(cmds[13].HitLimit, 2);
    EXPECT_EQ(cmds[13].Text, "(A(I) # 0) & B");
    EXPECT_EQ(cmds[14].File, "my lib.tov");
    EXPECT_EQ(cmds[14].Number, 2);
    // The tab before and after if separates it just as a space would.
    EXPECT_EQ(cmds[14].Text, "X");

    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"run\nwalk\n", "s.dbg:2: unknown command \"walk\""},
        {"break\n", "s.dbg:1: break needs [FILE:]LINE with a line from 1"},
        {"break 0\n", "s.dbg:1: break needs [FILE:]LINE with a line from 1"},
        {"break x.tov:\n", "s.dbg:1: break needs [FILE:]LINE with a line from 1"},
        {"break :4\n", "s.dbg:1: break needs a file name before \":\""},
        {"break 4 if\n", "s.dbg:1: break needs an expression after \"if\""},
        {"break 4 after 0\n", "s.dbg:1: break needs a hit count from 1 after \"after\""},
        {"break 4 after x if I\n", "s.dbg:1: break needs a hit count from 1 after \"after\""},
        {"break 4 after 2 3\n", "s.dbg:1: break needs [FILE:]LINE with a line from 1"},
        {"delete one\n", "s.dbg:1: delete needs a breakpoint number from 1"},
        {"\n\nrun fast\n", "s.dbg:3: \"run\" takes no argument"},
    };
    // Each bad script fails with file:line: message and leaves cmds empty, even when earlier lines
    // parsed, as run does before walk.
    for (const auto& b : bad) {
        EXPECT_FALSE(ParseDebugScript(b.script, "s.dbg", cmds, error));
        EXPECT_EQ(error, b.error);
        EXPECT_TRUE(cmds.empty());
    }
}

TEST(DebuggerTexts, OpcodeHelpPageFollowsTheTable)
{
    const std::vector<TOpcodeHelpRow> rows = OpcodeHelpRows();
    ASSERT_EQ(rows.size(), 100u); // 99 instructions below 128, then the short global loads
    EXPECT_EQ(rows[5].Mnemonic, "CAL");
    EXPECT_EQ(rows[5].Bytes, "6");
    EXPECT_EQ(rows[5].Operands, "level, address");
    // The last row covers the whole range 128-255.
    EXPECT_EQ(rows.back().Number, "128-255");
    // No row falls back to the ERROR mnemonic.
    for (const TOpcodeHelpRow& r : rows) EXPECT_NE(r.Mnemonic, "ERROR");
    // Each HTML row gives the number in decimal, then $ and hex, the mnemonic, the byte count, and
    // the operands.
    EXPECT_NE(OpcodeHelpHtml().find("<td>44</td><td>$2C</td><td>FIMM</td><td>9</td><td>real</td>"), std::string::npos);
}
