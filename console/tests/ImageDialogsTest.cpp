// The image file pieces of the user interface: the filter list and the
// progress window, which closes also when a load fails.
#include "console/qt/ImageFileDialogs.h"
#include "platform/Errors.h"

#include <QApplication>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <fstream>

using namespace atov;

// Each entry has to appear as exact text; the order of entries and any other entries are not
// checked.
TEST(ImageDialogs, FilterListNamesEveryFormat)
{
    const QString f = ImageFileFilter();
    for (const char* part : {"Bitmap Files (*.bmp)", "JPEG Files (*.jpg *.jpeg)", "PNG Files (*.png)", "GIF Files (*.gif)",
                             "TIFF-Format (*.tif *.tiff)", "TGA Files (*.tga)", "PCX Files (*.pcx)", "LBM Files (*.lbm)"})
        EXPECT_TRUE(f.contains(QString::fromLatin1(part))) << part;
}

TEST(ImageDialogs, ProgressWindowShowsAndClosesOnFailure)
{
    // A good PNG written by the saver and a .tif holding text that is not TIFF.
    const std::string good = ::testing::TempDir() + "progress.png", bad = ::testing::TempDir() + "progress.tif";
    SaveBitmapByExtension(good, PixelBuffer(4, 4, 0xFF102030u), 3780);
    std::ofstream(bad) << "XX not a TIFF";
    // Starts at -1, so a callback that never ran fails the check for 100.
    int seen = -1;
    {
        // The window is destroyed at the end of this block, before the checks below.
        TImageProgressWindow window(nullptr, "Loading Bitmap");
        EXPECT_TRUE(window.Window()->isVisible());
        EXPECT_EQ(window.Window()->windowTitle(), QString("Loading Bitmap"));
        const TImageProgress progress = window.Progress();
        // The dialog's value is read right after each progress call; the last call leaves it at
        // 100.
        LoadBitmapByExtension(good, [&](int p) { progress(p); seen = window.Window()->value(); });
    }
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(LoadBitmapWithProgress(nullptr, QString::fromStdString(good)).Pixels.width(), 4);
    // A failed load must throw the reader's own message.
    try {
        LoadBitmapWithProgress(nullptr, QString::fromStdString(bad));
        ADD_FAILURE() << "no error";
    } catch (const ConsoleError& e) {
        EXPECT_STREQ(e.what(), "Invalid TIF File");
    }
    // After the failure no progress dialog may still be visible among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
}
