// The "VGA Palette" dialog on the offscreen platform.
#include "ide/main/qt/VgaPalDialog.h"

#include "console/VGAWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace atov;
using namespace atov::ide;

namespace {

// One QApplication serves every test in the process and is built on the first call. argc and argv
// are static because Qt needs them to outlive the application. setenv with overwrite 0 picks the
// offscreen platform only when the environment names none.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "ide_vgapal_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Base classes are built before members, so listing this as a base makes the application exist
// before the dlg member's widgets are created.
struct AppFirst {
    AppFirst() { app(); }
};

struct VgaPalDialog : ::testing::Test, AppFirst {
    TVGAPalDlg dlg;
    std::string Cell(QTableView* g, int row, int col) { return g->model()->index(row, col).data().toString().toStdString(); }
    // The row is scrolled into view first so its rectangle lies inside the viewport. The single
    // click selects the row, and the double click then opens its palette.
    void DoubleClickModeRow(int row)
    {
        dlg.ModesGrid->scrollTo(dlg.ModesGrid->model()->index(row, 1));
        const QRect r = dlg.ModesGrid->visualRect(dlg.ModesGrid->model()->index(row, 1));
        QTest::mouseClick(dlg.ModesGrid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(dlg.ModesGrid->viewport(), Qt::LeftButton, {}, r.center());
    }
};

} // namespace

TEST_F(VgaPalDialog, EveryModeCellShowsWhole)
{
    dlg.show();
    QApplication::processEvents();
    QTableView* g = dlg.ModesGrid;
    // At its first size nothing hides behind a scroll bar ...
    EXPECT_EQ(g->horizontalScrollBar()->maximum(), 0);
    // ... and in a narrower window the columns keep their width (the grid
    // scrolls): the longest text of each column, as the grid draws it, fits.
    dlg.resize(420, dlg.height());
    QApplication::processEvents();
    // The widest display text of each column, measured with the grid's own font plus 6 pixels of
    // room, must still fit after the window shrinks to 420 pixels. A narrow window scrolls rather
    // than squeezing columns.
    for (int c = 0; c < g->model()->columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            widest = std::max(widest, g->fontMetrics().horizontalAdvance(QString::fromStdString(Cell(g, r, c))));
        EXPECT_GE(g->columnWidth(c), widest + 6)
            << g->model()->headerData(c, Qt::Horizontal).toString().toStdString();
        EXPECT_GE(g->columnWidth(c), g->horizontalHeader()->sectionSizeHint(c));
    }
}

TEST_F(VgaPalDialog, WindowPagesAndButtons)
{
    EXPECT_EQ(dlg.windowTitle(), "VGA Palette");
    EXPECT_FALSE(dlg.isModal());
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg.Pages->tabText(0), "VGA Modes");
    EXPECT_EQ(dlg.Pages->tabText(1), "VGA Palette");
    EXPECT_EQ(dlg.ShowRGBChk->text(), "Show RGB Values");
    EXPECT_EQ(dlg.CurrentBtn->text(), "Use Current Console Mode");
    EXPECT_EQ(dlg.CloseBtn->text(), "Close");
    bool helped = false;
    dlg.OnHelp = [&] { helped = true; };
    dlg.HelpBtn->click();
    EXPECT_TRUE(helped);
    dlg.show();
    dlg.CloseBtn->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(VgaPalDialog, ModeRowsAndTheirPalettes)
{
    dlg.show();
    QAbstractItemModel* modes = dlg.ModesGrid->model();
    // 61 modes. Mode 106 ($006A) is found by number rather than by a fixed row, and columns 1 to 7
    // skip the running number in column 0.
    ASSERT_EQ(modes->rowCount(), 61);
    std::vector<std::string> headers;
    for (int c = 0; c < modes->columnCount(); ++c)
        headers.push_back(modes->headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(headers, (std::vector<std::string>{"#", "Mode", "Card Type", "Base Res", "Text Res", "Char Cell", "Bits", "Type"}));
    const int r106 = dlg.model().RowOfMode(106);
    std::vector<std::string> row;
    for (int c = 1; c < 8; ++c)
        row.push_back(Cell(dlg.ModesGrid, r106, c));
    EXPECT_EQ(row, (std::vector<std::string>{"$006A", "Vesa", "800 X 600", "100 X 38", "8 X 16", "4", "Graphics"}));

    QAbstractItemModel* pal = dlg.PaletteGrid->model();
    EXPECT_EQ(pal->headerData(0, Qt::Horizontal).toString(), "Inx");
    EXPECT_EQ(pal->headerData(7, Qt::Horizontal).toString(), "Color");

    // Mode 19 has 256 entries at four per row, hence 64 rows. Row 1 starts at entry 4, so entry 5
    // appears in that row.
    DoubleClickModeRow(dlg.model().RowOfMode(19));
    EXPECT_EQ(dlg.Pages->currentIndex(), 1);
    EXPECT_EQ(pal->rowCount(), 64);
    EXPECT_EQ(Cell(dlg.PaletteGrid, 1, 2), "0005");
    EXPECT_EQ(Cell(dlg.PaletteGrid, 1, 3), "AA-00-AA");

    // Mode 6 has only two entries, yet the grid keeps ten rows; cells past the last entry stay
    // empty.
    DoubleClickModeRow(dlg.model().RowOfMode(6));
    EXPECT_EQ(pal->rowCount(), 10);
    EXPECT_EQ(Cell(dlg.PaletteGrid, 0, 2), "0001");
    EXPECT_EQ(Cell(dlg.PaletteGrid, 0, 4), "");

    // A 24-bit mode: 4,194,304 rows, shown at once.
    QElapsedTimer t;
    t.start();
    // 2^24 entries at four per row give 4,194,304 rows, and the last entry, FFFFFF, is white. The
    // time to open, scroll to the end and draw is recorded as a test property.
    DoubleClickModeRow(dlg.model().RowOfMode(274));
    QApplication::processEvents();
    EXPECT_EQ(pal->rowCount(), 4194304);
    const int last = pal->rowCount() - 1;
    EXPECT_EQ(Cell(dlg.PaletteGrid, last, 6), "FFFFFF");
    EXPECT_EQ(Cell(dlg.PaletteGrid, last, 7), "FF-FF-FF");
    dlg.PaletteGrid->scrollToBottom();
    dlg.ShowRGBChk->setChecked(true);
    QImage shot = dlg.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    RecordProperty("open_24bit_ms", static_cast<int>(t.elapsed()));
}

TEST_F(VgaPalDialog, UseCurrentConsoleModeShowsTheLivePalette)
{
    // The dialog reads the console through CurrentScreen. Mode 18 with entry 1 set to red must
    // show that live entry and select the $0012 row, which is 18 in hex.
    TVGAWindow screen;
    screen.SetVGAMode(18);
    screen.SetPaletteItem(1, RGBColor(255, 0, 0));
    dlg.CurrentScreen = [&]() -> const TVGAWindow* { return &screen; };
    dlg.show();
    dlg.CurrentBtn->click();
    EXPECT_EQ(Cell(dlg.PaletteGrid, 0, 3), "FF-00-00");
    EXPECT_EQ(dlg.PaletteGrid->model()->rowCount(), 10);
    const QModelIndexList sel = dlg.ModesGrid->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(Cell(dlg.ModesGrid, sel[0].row(), 1), "$0012");
    // Without a console the button does nothing.
    dlg.CurrentScreen = nullptr;
    dlg.CurrentBtn->click();
    EXPECT_EQ(Cell(dlg.PaletteGrid, 0, 3), "FF-00-00");
}
