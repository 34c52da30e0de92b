// The run-time inspection views: stack dump, PC/line list, heap analysis,
// bitmap viewer and System Resources texts.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugSession.h"
#include "debugger/HeapInfo.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/tests/CompiledProgram.h"
#include "debugger/StackDump.h"
#include "debugger/SystemTexts.h"
#include "runtime/RunSupport.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace atov;
using namespace atov::debugtest;

namespace {

// Reduces the raw stack dump to its return addresses, the form BuildStackDump takes; it is called
// while stopped and again after Close, when the list must be empty.
std::vector<std::int32_t> stackAddresses(Machine& M)
{
    TStackDump raw;
    GetStackDump(M, raw);
    std::vector<std::int32_t> a;
    for (const TStackItem& s : raw) a.push_back(s.Address);
    return a;
}

} // namespace

// Stops at the breakpoint on row 4 inside Add, then checks the stack view, which procedure owns
// the addresses at Add's edges, the empty stack after Close, and the PC/line list of the same
// compile.
TEST(ProfilerInspection, StackDumpAtAStopInAProcedure)
{
    InstallIntrinsicHooks();
    Machine M;
    TConsoleWindow console;
    TRuntimeMachine machine(M, &console);
    TDebugSession session(machine);
    CodeMap map;
    // The lambdas capture map by reference, so CompileProgram can fill it further down, as long as
    // that happens before Open.
    session.PCToSource = [&map](std::int32_t pc, TSourceInfo& out) { return CodeMapSource(map, pc, out); };
    session.RowToPC = [&map](const std::string& f, std::int32_t row) { return CodeMapRowPC(map, f, row); };
    ProgramImage code;
    std::string error;
    CompileProgram(kAddProgram, code, map);
    ASSERT_TRUE(session.Open(code, error)) << error;
    session.Breaks().AddAtRow("Main", 4);
    session.Run();
    ASSERT_EQ(session.SourceInfo.Line, 4);

    // Two entries are expected: entry 0 at the current PC, where the program stopped in Add, and
    // entry 1 at the return site in Main.
    const auto dump = BuildStackDump(map, stackAddresses(M), 1);
    ASSERT_EQ(dump.size(), 2u);
    // Cells checked are the index, the file, the procedure and the line in cell 4; cell 3, the
    // address, is compared for entry 1 below.
    const TGridRow top = StackDumpRow(0, dump[0]);
    EXPECT_EQ(top[0], "0");
    EXPECT_EQ(top[1], "Main");
    EXPECT_EQ(top[2], "Add");
    EXPECT_EQ(top[4], "4");
    EXPECT_EQ(dump[0].Address, machine.PC());
    EXPECT_EQ(dump[1].ProcName, "Main");
    EXPECT_EQ(dump[1].Line, 9); // where the call returns
    EXPECT_EQ(StackCountText(dump.size()), "Stack Entries Count: 2");
    char pc[16];
    // The address is formatted as eight upper-case hex digits, so 0x2A becomes "0000002A", which
    // is how cell 3 must show it.
    std::snprintf(pc, sizeof pc, "%08X", static_cast<unsigned>(dump[1].Address));
    EXPECT_EQ(StackDumpRow(1, dump[1])[3], pc);

    // A procedure owns its first and its last instruction.
    const TProcItem& add = map.Dump.front();
    // Add is expected to be the first entry in map.Dump.
    ASSERT_EQ(add.ProcName, "Add");
    std::string file, proc;
    // Both ends of Add's range are inclusive and belong to Add, while the addresses one below and
    // one above fall to the enclosing Main.
    for (std::int32_t a : {add.BeginPC, add.EndPC, add.BeginPC - 1, add.EndPC + 1}) {
        ASSERT_TRUE(InnermostProcedure(map, a, file, proc));
        EXPECT_EQ(proc, a >= add.BeginPC && a <= add.EndPC ? "Add" : "Main") << a;
    }

    // Close unloads the program, so the machine keeps no stack and the count text reads zero.
    session.Close();
    EXPECT_TRUE(stackAddresses(M).empty());
    EXPECT_EQ(StackCountText(stackAddresses(M).size()), "Stack Entries Count: 0");

    // The PC/line list of the same compile.
    const auto rows = LineNumberRows(map, 1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].Cells[0], "1");
    EXPECT_EQ(rows[0].Cells[1], "Main");
    EXPECT_EQ(rows[0].Cells[3], "0001");
    EXPECT_EQ(rows[0].Cells[4], "1");
    // The copy text joins each row's cells with tabs and ends every row with CR LF, so two rows
    // give two such lines.
    const std::string copy = LineNumberCopyText({rows[0], rows[1]});
    EXPECT_EQ(copy, "1\tMain\t" + rows[0].Cells[2] + "\t0001\t1\r\n2\tMain\t" + rows[1].Cells[2] + "\t" +
                        rows[1].Cells[3] + "\t" + rows[1].Cells[4] + "\r\n");
}

// Builds a 400-byte image by hand and checks GetHeapItemStr for each data type, for both string
// conventions, for indirect entries and for each way an item can lie outside the image.
TEST(ProfilerInspection, HeapValues)
{
    TCodeArray m(400, 0);
    const std::int32_t minus1 = -1, ptr = 40;
    // 20: an MSB string "ABC" followed by "D" and a 0; 28: a pointer to 40
    const double pi = 3.14159;
    std::memcpy(m.data() + 0, &minus1, 4);
    std::memcpy(m.data() + 8, &pi, 8);
    // 0xC3 is 'C' with its top bit set: with msb true that bit ends the string as "ABC"; with msb
    // false the byte is kept as it is and reading goes on through 'D' to the zero at 24.
    m[20] = 0x41, m[21] = 0x42, m[22] = 0xC3, m[23] = 0x44;
    std::memcpy(m.data() + 28, &ptr, 4);
    // 300 'x' bytes with no terminator, so a read of 255 characters shows the cap on string
    // length.
    for (int i = 40; i < 340; ++i) m[static_cast<std::size_t>(i)] = 'x';
    const std::int32_t far = 1 << 30;
    // Bytes 32 to 35 are written before the 'x' run at 40, so the run is untouched; 1<<30 is a
    // pointer far outside the 400 bytes.
    std::memcpy(m.data() + 32, &far, 4);

    const struct {
        THeapInfo h;
        bool msb;
        std::string value;
    } cases[] = {
        {{"", 0, dtInteger, false}, true, "-1 $FFFFFFFF"},
        {{"", 8, dtReal, false}, true, "3.1"},
        {{"", 20, dtChar, false}, true, "ABC"},
        {{"", 20, dtChar, false}, false, "AB\xC3" "D"},
        {{"", 40, dtChar, false}, false, std::string(255, 'x')},
        {{"", 28, dtChar, true}, false, std::string(255, 'x')},
        {{"", 32, dtInteger, true}, true, "Inaccessible"},
        {{"", 398, dtInteger, false}, true, "Inaccessible"},
        {{"", 396, dtReal, false}, true, "Inaccessible"},
        {{"", -4, dtInteger, false}, true, "Inaccessible"},
        {{"", 0, dtStruct, false}, true, "Inaccessible"},
    };
    // An indirect entry first reads the pointer stored at its address: 28 holds 40 and yields the
    // 'x' run, while 32 points outside and reads nothing; 398 and 396 fail because 4 and 8 bytes
    // would run past byte 400.
    for (const auto& c : cases) {
        const HeapInfoArray a{c.h};
        EXPECT_EQ(GetHeapItemStr(a, 0, &m, c.msb), c.value) << c.h.Address;
    }
    // An index into an empty array and a null image each give Inaccessible without any read.
    EXPECT_EQ(GetHeapItemStr({}, 0, &m, true), "Inaccessible");
    EXPECT_EQ(GetHeapItemStr({{"", 0, dtInteger, false}}, 0, nullptr, true), "Inaccessible");
    // A type code with no name falls back to "Unknown".
    EXPECT_EQ(DataTypeName(7), "Unknown");
}

// Each edit that changes the list calls OnChange once; edits with an index out of range, and moves
// with no neighbour, do not call it, which the final count checks.
TEST(ProfilerInspection, HeapListEdits)
{
    THeapList l;
    int repaints = 0;
    l.OnChange = [&] { ++repaints; };
    // 30 adds cost 30 repaints. Grid rows are 1-based, so row 1 is item 0, whose address 70000 is
    // shown as $00011170 with the index "0"; a null image makes the value Inaccessible.
    for (int i = 0; i < 30; ++i) l.AddHeapInfo(70000 + i, dtInteger);
    EXPECT_EQ(HeapGridRow(l.Items, 1, nullptr, true),
              (TGridRow{"0", "", "$00011170", "Integer", "No", "Inaccessible"}));
    EXPECT_EQ(HeapGridRow(l.Items, 29, nullptr, true)[0], "28");
    EXPECT_EQ(HeapGridHeader(), (TGridRow{"#", "Name", "Address", "Type", "Indirect", "Value"}));

    // MoveHeapItem returns the item's new index; true moves an item down, and the first item up or
    // the last item down stays where it is.
    EXPECT_EQ(l.MoveHeapItem(0, false), 0); // no neighbour above
    EXPECT_EQ(l.MoveHeapItem(29, true), 29);
    EXPECT_EQ(l.MoveHeapItem(0, true), 1);
    EXPECT_EQ(l.Items[0].Address, 70001);
    EXPECT_EQ(l.Items[1].Address, 70000);
    l.SetHeapAddress(1, 5);
    // Index 30 is past the 30 items, so nothing changes.
    l.SetHeapAddress(30, 6);
    EXPECT_EQ(l.Items[1].Address, 5);
    l.DeleteHeapItem(0);
    // After deleting item 0 only 29 items remain, so both -1 and 29 are out of range; the item
    // with address 5 is now first.
    l.DeleteHeapItem(-1);
    l.DeleteHeapItem(29);
    EXPECT_EQ(l.Items.size(), 29u);
    EXPECT_EQ(l.Items[0].Address, 5);
    l.ClearHeapInfo();
    l.DeleteHeapItem(0);
    EXPECT_TRUE(l.Items.empty());
    // 34 is the 30 adds plus one each for the move, the address change, the delete and the clear.
    EXPECT_EQ(repaints, 30 + 1 + 1 + 1 + 1);
}

// Handle h0 is a live 32x16 bitmap and h1 a freed one; the image holds h0 at 8, -1 at 12 and h1 at
// 16, each read as the value of the integer variable Pics(2).
TEST(ProfilerInspection, BitmapViewerCaptions)
{
    TBitmap screen;
    TBitmapManager bitmaps(screen);
    const int h0 = bitmaps.Allocate();
    bitmaps.SetBitmapSize(h0, 32, 16);
    const int h1 = bitmaps.Allocate();
    bitmaps.DeAllocate(h1);

    TCodeArray image(64, 0);
    auto at = [&image](int index, std::int32_t v) { std::memcpy(image.data() + index, &v, 4); };
    at(8, h0);
    at(12, -1);
    at(16, h1);

    TVariableInfo v;
    v.VarText = "Pics(2)";
    v.BaseName = "Pics";
    v.VarType = vtInteger;
    v.DefFormat.DisplayType = dsInteger;

    // A valid address that holds a live handle gives the caption with no suffix and the bitmap's
    // size.
    TBitmapView shown = BitmapViewTexts(v, vsValidAddress, 8, &image, bitmaps);
    EXPECT_EQ(shown.Status, bmValid);
    EXPECT_EQ(shown.Caption, "Pics(2): 0");
    EXPECT_EQ(shown.Size, "32 X 16");
    EXPECT_TRUE(shown.Shown);

    const struct {
        int status;
        std::int64_t address;
        std::string caption;
    } cases[] = {
        {vsValidAddress, 12, "Pics(2): -1 - Invalid Handle"}, // not the screen
        {vsValidAddress, 16, "Pics(2): 1 - Deallocated Handle"},
        {vsOutOfScope, 8, "Pics(2): 0 - Out of Scope"},
        {vsAccessError, 8, "Pics(2): 0 - Access Error"},
        {vsValidAddress, 62, "Pics(2): 0 - Access Error"},
    };
    // Every failure shows "?" as the size and hides the picture; at address 62 only two bytes are
    // left before the 64-byte end, too few for a 4-byte handle, so it reads as an Access Error.
    for (const auto& c : cases) {
        const TBitmapView b = BitmapViewTexts(v, c.status, c.address, &image, bitmaps);
        EXPECT_EQ(b.Caption, c.caption);
        EXPECT_EQ(b.Size, "?");
        EXPECT_FALSE(b.Shown);
    }
    TVariableInfo real = v;
    real.DefFormat.DisplayType = dsReal;
    // A variable that displays as real is refused with Non-Integer whatever its handle.
    EXPECT_EQ(BitmapViewTexts(real, vsValidAddress, 8, &image, bitmaps).Caption, "Pics(2): 0 - Non-Integer");
    TVariableInfo k;
    k.BaseName = "Pic";
    k.VarType = vtIntConst;
    // An integer constant carries its value in Offset, so it needs no image and no scope, and Out
    // of Scope still gives "Pic: 0"; a real constant is refused as non-integer.
    k.Offset = h0;
    k.DefFormat.DisplayType = dsInteger;
    EXPECT_EQ(BitmapViewTexts(k, vsOutOfScope, 0, nullptr, bitmaps).Caption, "Pic: 0");
    k.VarType = vtRealConst;
    EXPECT_EQ(BitmapViewTexts(k, vsValidAddress, 0, nullptr, bitmaps).Status, bmNonInteger);

    // Grid rows are 1-based: row 1 is handle -1, the screen, with its pixel size; row 2 is h0, row
    // 3 is the freed h1, and row 4 is past the handles and gives four empty cells.
    EXPECT_EQ(BitmapGridRow(bitmaps, 1), (TGridRow{"-1", "Valid", std::to_string(screen.Pixels.width()),
                                                   std::to_string(screen.Pixels.height())}));
    EXPECT_EQ(BitmapGridRow(bitmaps, 2), (TGridRow{"0", "Valid", "32", "16"}));
    EXPECT_EQ(BitmapGridRow(bitmaps, 3), (TGridRow{"1", "DeAlloc", "-", "-"}));
    EXPECT_EQ(BitmapGridRow(bitmaps, 4), TGridRow(4));
    EXPECT_EQ(BitmapGridRows(9), 10);
    EXPECT_EQ(BitmapGridRows(10), 13);
}

// ColorBox writes the colour as hex R-G-B and picks white or black ink to stand out on that
// background; pen modes and font styles map to names, and canvas and console states map to texts.
TEST(ProfilerInspection, ColourBoxesAndCanvasNames)
{
    const struct {
        TColor c;
        std::string text;
        TColor ink;
    } boxes[] = {
        {RGBColor(255, 0, 0), "FF-00-00", clWhite},
        {RGBColor(255, 255, 0), "FF-FF-00", clBlack},
        {RGBColor(0, 0, 0), "00-00-00", clWhite},
        {RGBColor(255, 255, 255), "FF-FF-FF", clBlack},
        {RGBColor(0, 128, 255), "00-80-FF", clWhite},
    };
    for (const auto& b : boxes) {
        const TColorBox box = ColorBox(b.c);
        EXPECT_EQ(box.Text, b.text);
        EXPECT_EQ(box.TextColor, b.ink) << b.text;
        EXPECT_EQ(box.Back, b.c);
    }
    const std::pair<int, const char*> modes[] = {{4, "Copy"}, {14, "XOR"}, {2, "Unknown"}, {3, "Not"},
                                                 {15, "NotXOR"}, {0, "Unknown"}, {16, "Unknown"}};
    // The codes 0, 2 and 16 have no name and give "Unknown".
    for (const auto& [m, name] : modes) EXPECT_EQ(PenModeName(m), name) << m;
    // Style names are joined by commas with no spaces, and an empty set gives an empty text.
    EXPECT_EQ(FontStyleText(fsBold | fsStrikeOut), "Bold,StrikeOut");
    EXPECT_EQ(FontStyleText(0), "");

    TCanvasState c;
    c.PenPos = {3, 7};
    c.Brush.Style = bsClear;
    // Only the pen position and the brush style are set; the font name comes from the default
    // state.
    const TCanvasTexts t = CanvasTexts(c);
    EXPECT_EQ(t.PenPosition, "X: 3 Y: 7");
    EXPECT_EQ(t.FillMode, "Cleared");
    EXPECT_EQ(t.FontName, "FixedSys");

    TConsoleWindow console;
    TVGAWindow& screen = console.VGABox();
    // Mode $13 is set on the console's VGA box; ConsoleTexts shows the mode as four hex digits,
    // its resolution and kind, and the window rectangle as passed.
    screen.SetVGAMode(0x13);
    const TConsoleTexts s = ConsoleTexts(screen, TCopyMode{}, 0, 0, 40, 25);
    EXPECT_EQ(s.Mode, "$0013");
    EXPECT_EQ(s.Resolution, "320 X 200");
    EXPECT_EQ(s.ModeType, "Graphics");
    EXPECT_EQ(s.WindowSize, "0, 0, 40, 25");
    EXPECT_EQ(s.PerPixel, "No");
}

// TZ is set to UTC before the dates are formatted, so the texts do not depend on the host's time
// zone.
TEST(ProfilerInspection, FilesPage)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2024-03-05 00:07:09.250 and 12:30:00.000 and 13:00:00 UTC
    EXPECT_EQ(FileDateText(1709597229, 250000000), "03/05/2024 - 12:07:09.250 AM");
    // Nanoseconds are cut down to milliseconds: 999999999 shows as .999, not rounded up into the
    // next second; the hour is a 12-hour clock with AM or PM.
    EXPECT_EQ(FileDateText(1709641800, 0), "03/05/2024 - 12:30:00.000 PM");
    EXPECT_EQ(FileDateText(1709643600, 999999999), "03/05/2024 - 01:00:00.999 PM");
    EXPECT_EQ(FileAttributesText(0), "Normal");
    // Attribute names come in a fixed order, Directory, Hidden, Readonly, whatever the order of
    // the bits; no bits at all reads as Normal.
    EXPECT_EQ(FileAttributesText(faReadOnly | faHidden | faDirectory), "Directory, Hidden, Readonly");

    // A scratch directory holds a plain file and a dot-file made read-only, which FileDetails is
    // expected to report as Hidden and Readonly.
    const auto dir = std::filesystem::temp_directory_path() / "atov_files_page";
    std::filesystem::create_directories(dir);
    const auto plain = dir / "data.txt", hidden = dir / ".secret";
    for (const auto& p : {plain, hidden}) {
        // Each file is removed first so that every run starts from new, empty files.
        std::filesystem::remove(p);
        ::close(::open(p.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    ::chmod(hidden.c_str(), 0444);
    const int a = ::open(plain.c_str(), O_RDWR), b = ::open(hidden.c_str(), O_RDONLY);
    // Five bytes are written through descriptor a, so the grid must show size 5.
    ASSERT_EQ(::write(a, "12345", 5), 5);
    // The grid shows only the last part of the stored name and the descriptor as $ with eight hex
    // digits; mode 1 shows as Write and 0 as Read.
    const std::vector<TFileInfo> files{{"C:\\TMP\\DATA.TXT", a, 1}, {".secret", b, 0}};
    EXPECT_EQ(FileGridRow(files, 1), (TGridRow{"0", "DATA.TXT", "$" + [&] {
                                                   char h[16];
                                                   std::snprintf(h, sizeof h, "%08X", static_cast<unsigned>(a));
                                                   return std::string(h);
                                               }(),
                                               "Write", "5"}));
    EXPECT_EQ(FileGridRow(files, 2)[3], "Read");
    // Row 3 is past the two files and gives five empty cells.
    EXPECT_EQ(FileGridRow(files, 3), TGridRow(5));
    TFileDetails d;
    // FileDetails works from the descriptor, not the stored DOS-style name, so the full path is
    // the canonical path of the file that was actually opened.
    ASSERT_TRUE(FileDetails(files[0], d));
    EXPECT_EQ(d.FullPath, std::filesystem::canonical(plain).string());
    EXPECT_EQ(d.Attributes, "Normal");
    EXPECT_NE(d.WriteDate.find(" - "), std::string::npos);
    EXPECT_FALSE(d.CreateDate.empty());
    ASSERT_TRUE(FileDetails(files[1], d));
    EXPECT_EQ(d.Attributes, "Hidden, Readonly");
    ::close(a);
    ::close(b);
    // A descriptor of -1 gives no details.
    EXPECT_FALSE(FileDetails(TFileInfo{"x", -1, 0}, d));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(FileGridRows(9), 10);
    EXPECT_EQ(FileGridRows(10), 12);
    EXPECT_EQ(SegmentGridRows(19), 20);
    EXPECT_EQ(SegmentGridRows(20), 22);
}
