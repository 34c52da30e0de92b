// The Debug Console's grid models.
#include "debugger/qt/DebugGrids.h"

#include <gtest/gtest.h>

using namespace atov;

namespace {
// The display text of the cell at row r, column c, as a view would read it.
QString cell(const QAbstractItemModel& m, int r, int c) { return m.data(m.index(r, c), Qt::DisplayRole).toString(); }
} // namespace

TEST(DebuggerGrids, BreakStackVectorAndFpu)
{
    TBreakList breaks;
    TBreakGridModel bm(breaks);
    // An empty break list still shows 30 blank rows.
    EXPECT_EQ(bm.rowCount(), 30);
    EXPECT_EQ(bm.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "File");
    breaks.AddBreakItem("/x/lib/util.tov", 4, 0x30);
    bm.Refresh();
    // The File column shows the name without its directory or extension, and the address is four
    // hex digits.
    EXPECT_EQ(cell(bm, 0, 3), "util");
    EXPECT_EQ(cell(bm, 0, 2), "0030");
    EXPECT_EQ(cell(bm, 1, 0), "");

    std::vector<std::int32_t> stack = {0, 0x40090000, 7};
    // The model reads the stack through the callback, so Refresh is needed to see the pop below.
    TStackGridModel sm([&] { return stack; });
    ASSERT_EQ(sm.rowCount(), 3);
    // Rows run from the top down, so row 0 holds the last element (7) and row 1 holds the middle
    // one.
    EXPECT_EQ(cell(sm, 0, 1), "7"); // the top first
    EXPECT_EQ(cell(sm, 1, 3), "3.125");
    stack.pop_back();
    sm.Refresh();
    EXPECT_EQ(sm.rowCount(), 2);
    EXPECT_EQ(cell(sm, 0, 2), "40090000");

    TVectorGridModel vm([] { return std::array<std::int32_t, 8>{0x1234, 0, 0, 0, 0, 0, 0, -1}; });
    EXPECT_EQ(cell(vm, 0, 1), "00001234");
    // Each lane is eight hex digits, and -1 shows as its two's-complement bits.
    EXPECT_EQ(cell(vm, 7, 1), "FFFFFFFF");

    TFpuGridModel fm([] {
        TFpuFlags f;
        f.ZE = true;
        return f;
    });
    EXPECT_EQ(cell(fm, 11, 0), "ZE");
    EXPECT_EQ(cell(fm, 11, 1), "1");
    EXPECT_EQ(cell(fm, 13, 1), "0");
}

TEST(DebuggerGrids, BreakConditionsAndHitLimitsAreEditedInPlace)
{
    TBreakList breaks;
    TBreakGridModel bm(breaks);
    // The edit columns are found by their constants, not by position.
    EXPECT_EQ(bm.headerData(TBreakGridModel::ConditionColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "Condition");
    EXPECT_EQ(bm.headerData(TBreakGridModel::HitsColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "Hits");
    EXPECT_EQ(bm.headerData(TBreakGridModel::HitLimitColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "Hit Limit");
    breaks.AddBreakItem("Main", 4, 0x30);
    bm.Refresh();
    const QModelIndex cond = bm.index(0, TBreakGridModel::ConditionColumn);
    const QModelIndex limit = bm.index(0, TBreakGridModel::HitLimitColumn);
    EXPECT_TRUE(bm.flags(cond) & Qt::ItemIsEditable);
    EXPECT_TRUE(bm.flags(limit) & Qt::ItemIsEditable);
    // The address, file and hit-count columns are read-only, even on a row that holds a break.
    for (int c : {0, 1, 2, 3, TBreakGridModel::HitsColumn}) EXPECT_FALSE(bm.flags(bm.index(0, c)) & Qt::ItemIsEditable) << c;
    EXPECT_FALSE(bm.flags(bm.index(1, TBreakGridModel::ConditionColumn)) & Qt::ItemIsEditable); // the free row
    // The row past the last break belongs to no item, so an edit there is refused and nothing is
    // added.
    EXPECT_FALSE(bm.setData(bm.index(1, TBreakGridModel::ConditionColumn), "I = 1", Qt::EditRole));

    // The condition is stored with its surrounding blanks trimmed.
    EXPECT_TRUE(bm.setData(cond, "  I = 7  ", Qt::EditRole));
    EXPECT_EQ(breaks.Items()[0].Condition, "I = 7");
    EXPECT_EQ(cell(bm, 0, TBreakGridModel::ConditionColumn), "I = 7");
    EXPECT_EQ(bm.data(cond, Qt::EditRole).toString(), "I = 7"); // the editor starts with the text
    EXPECT_EQ(cell(bm, 0, TBreakGridModel::HitsColumn), "0");
    // A hit limit of 0 shows as an empty cell.
    EXPECT_EQ(cell(bm, 0, TBreakGridModel::HitLimitColumn), "");

    EXPECT_TRUE(bm.setData(limit, "3", Qt::EditRole));
    EXPECT_EQ(breaks.Items()[0].HitLimit, 3);
    EXPECT_EQ(cell(bm, 0, TBreakGridModel::HitLimitColumn), "3");
    // Negative, fractional, non-numeric and too-large limits are all refused, and the stored limit
    // stays 3.
    for (const char* bad : {"-1", "x", "2.5", "99999999999"}) {
        EXPECT_FALSE(bm.setData(limit, bad, Qt::EditRole)) << bad;
        EXPECT_EQ(breaks.Items()[0].HitLimit, 3) << bad;
    }
    EXPECT_TRUE(bm.setData(limit, "", Qt::EditRole)); // an empty cell drops them
    EXPECT_EQ(breaks.Items()[0].HitLimit, 0);
    EXPECT_TRUE(bm.setData(cond, "", Qt::EditRole));
    EXPECT_EQ(breaks.Items()[0].Condition, "");

    // Hit counts come from the break list, so a change there shows after Refresh.
    breaks.At(0)->Hits = 12;
    bm.Refresh();
    EXPECT_EQ(cell(bm, 0, TBreakGridModel::HitsColumn), "12");
}

TEST(DebuggerGrids, MemoryEditingAndTheReleasedImage)
{
    TCodeArray image = {0x41, 0x42, 0x00, 0xFF, 0x10};
    bool released = false;
    TMemoryGridModel mm([&]() -> TCodeArray* { return released ? nullptr : &image; });
    ASSERT_EQ(mm.rowCount(), 1);
    // 18 columns are the address, 16 byte cells and the text column.
    EXPECT_EQ(mm.columnCount(), 18);
    EXPECT_EQ(cell(mm, 0, 0), "0000");
    // Bytes 0 and 0x10 show as dots, and the 11 dashes fill the byte cells past the five-byte
    // image.
    EXPECT_EQ(cell(mm, 0, 17), QString::fromUtf8("AB.\u00A0.-----------")); // 0xFF through the code page

    const QModelIndex c2 = mm.CellOf(2);
    EXPECT_TRUE(mm.flags(c2) & Qt::ItemIsEditable);
    EXPECT_FALSE(mm.flags(mm.index(0, 17)) & Qt::ItemIsEditable);
    // CellOf(5) lies past the image's end, so it can't be edited.
    EXPECT_FALSE(mm.flags(mm.CellOf(5)) & Qt::ItemIsEditable); // beyond the image

    EXPECT_TRUE(mm.setData(c2, "FF", Qt::EditRole));
    EXPECT_EQ(image[2], 0xFF);
    // The word at address 2 joins bytes 2 and 3, both 0xFF, so it reads 65,535 unsigned and -1
    // signed.
    EXPECT_EQ(mm.StatusText(c2), " Add:$0002 2  Byte:$FF 255  Word:$FFFF 65,535 -1 ");
    EXPECT_FALSE(mm.setData(c2, "XYZ", Qt::EditRole));
    // Only one hex byte is accepted, so a non-hex text or two values are refused.
    EXPECT_FALSE(mm.setData(c2, "1 2", Qt::EditRole));
    EXPECT_EQ(image[2], 0xFF);

    released = true;
    mm.Refresh();
    // When the getter returns null, the grid has no rows and refuses writes.
    EXPECT_EQ(mm.rowCount(), 0);
    EXPECT_FALSE(mm.setData(c2, "00", Qt::EditRole));
    EXPECT_EQ(image[2], 0xFF);
    // The status still gives the cell's address, but dashes replace its values.
    EXPECT_EQ(mm.StatusText(c2), " Add:$0002 2  Byte:- -  Word:- - - ");
}
