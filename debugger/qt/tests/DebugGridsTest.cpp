// The Debug Console's grid models.
#include "debugger/qt/DebugGrids.h"

#include <gtest/gtest.h>

using namespace atov;

namespace {
QString cell(const QAbstractItemModel& m, int r, int c) { return m.data(m.index(r, c), Qt::DisplayRole).toString(); }
} // namespace

TEST(DebuggerGrids, BreakStackVectorAndFpu)
{
    TBreakList breaks;
    TBreakGridModel bm(breaks);
    EXPECT_EQ(bm.rowCount(), 30);
    EXPECT_EQ(bm.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "File");
    breaks.AddBreakItem("/x/lib/util.tov", 4, 0x30);
    bm.Refresh();
    EXPECT_EQ(cell(bm, 0, 3), "util");
    EXPECT_EQ(cell(bm, 0, 2), "0030");
    EXPECT_EQ(cell(bm, 1, 0), "");

    std::vector<std::int32_t> stack = {0, 0x40090000, 7};
    TStackGridModel sm([&] { return stack; });
    ASSERT_EQ(sm.rowCount(), 3);
    EXPECT_EQ(cell(sm, 0, 1), "7"); // the top first
    EXPECT_EQ(cell(sm, 1, 3), "3.125");
    stack.pop_back();
    sm.Refresh();
    EXPECT_EQ(sm.rowCount(), 2);
    EXPECT_EQ(cell(sm, 0, 2), "40090000");

    TVectorGridModel vm([] { return std::array<std::int32_t, 8>{0x1234, 0, 0, 0, 0, 0, 0, -1}; });
    EXPECT_EQ(cell(vm, 0, 1), "00001234");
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

TEST(DebuggerGrids, MemoryEditingAndTheReleasedImage)
{
    std::vector<std::uint8_t> image = {0x41, 0x42, 0x00, 0xFF, 0x10};
    bool released = false;
    TMemoryGridModel mm([&]() -> std::vector<std::uint8_t>* { return released ? nullptr : &image; });
    ASSERT_EQ(mm.rowCount(), 1);
    EXPECT_EQ(mm.columnCount(), 18);
    EXPECT_EQ(cell(mm, 0, 0), "0000");
    EXPECT_EQ(cell(mm, 0, 17), QString::fromUtf8("AB.\u00A0.-----------")); // 0xFF through the code page

    const QModelIndex c2 = mm.CellOf(2);
    EXPECT_TRUE(mm.flags(c2) & Qt::ItemIsEditable);
    EXPECT_FALSE(mm.flags(mm.index(0, 17)) & Qt::ItemIsEditable);
    EXPECT_FALSE(mm.flags(mm.CellOf(5)) & Qt::ItemIsEditable); // beyond the image

    EXPECT_TRUE(mm.setData(c2, "FF", Qt::EditRole));
    EXPECT_EQ(image[2], 0xFF);
    EXPECT_EQ(mm.StatusText(c2), " Add:$0002 2  Byte:$FF 255  Word:$FFFF 65,535 -1 ");
    EXPECT_FALSE(mm.setData(c2, "XYZ", Qt::EditRole));
    EXPECT_FALSE(mm.setData(c2, "1 2", Qt::EditRole));
    EXPECT_EQ(image[2], 0xFF);

    released = true;
    mm.Refresh();
    EXPECT_EQ(mm.rowCount(), 0);
    EXPECT_FALSE(mm.setData(c2, "00", Qt::EditRole));
    EXPECT_EQ(image[2], 0xFF);
    EXPECT_EQ(mm.StatusText(c2), " Add:$0002 2  Byte:- -  Word:- - - ");
}
