// atov image as users run it: the description line, conversion keeping
// GeoTIFF tags, and the exit statuses of its failures.
#include "console/ImageFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under the system temp folder, created before the test and
// removed with everything in it afterwards, so files from one test never reach the next.
struct ImageCommand : ::testing::Test {
    // The process id in the name keeps test processes that run at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("atov-image-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    int Run(const std::string& args, std::string& out, std::string& err)
    {
        // Arguments go into the shell line as given, so callers wrap each path in single quotes
        // themselves. Both output streams are sent to files in the test directory and read back
        // once the command has ended.
        const std::string cmd = std::string("'") + ATOV_EXE + "' image " + args + " > '" + P("out") + "' 2> '" + P("err") + "'";
        const int rc = std::system(cmd.c_str());
        auto read = [](const std::string& f) {
            std::ifstream in(f, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        out = read(P("out"));
        err = read(P("err"));
        // std::system gives a wait status: the exit code is returned when the process ended
        // normally, and -1 when it was ended by a signal.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

TEST_F(ImageCommand, DescribesConvertsAndKeepsGeoTiff)
{
    using namespace atov;
    // A 5 by 4 image filled with one colour value, so any pixel change in a round trip shows up in
    // the equality check below.
    PixelBuffer px(5, 4, 0xFF336699u);
    TGeoTiff geo;
    geo.PixelScale = {30, 30, 0};
    geo.TiePoints = {0, 0, 0, 500000, 4000000, 0};
    geo.KeyDirectory = {1, 1, 0, 1, 1024, 0, 1, 1};
    geo.AsciiParams = "WGS 84|";
    // Saved with 5000 as its resolution, which the description line reports twice, after the width
    // and height.
    SaveBitmapByExtension(P("a.tif"), px, 5000, {}, true, &geo);
    std::string out, err;
    EXPECT_EQ(Run("'" + P("a.tif") + "' '" + P("b.tif") + "'", out, err), 0) << err;
    EXPECT_EQ(out, "5 4 5000 5000\n");
    const TLoadedImage b = LoadBitmapByExtension(P("b.tif"));
    // Equal tags and pixels in the converted file show that conversion carries both over
    // unchanged.
    EXPECT_TRUE(b.GeoTiff == geo);
    EXPECT_TRUE(b.Pixels == px);

    // To another format, and a file without a resolution reads as 96 dpi.
    EXPECT_EQ(Run("'" + P("b.tif") + "' '" + P("c.tga") + "'", out, err), 0) << err;
    // A single argument only describes the file. Without a stored resolution the value is 96 dpi
    // in pixels per metre: 96 / 0.0254 = 3779.5, which rounds to 3780.
    EXPECT_EQ(Run("'" + P("c.tga") + "'", out, err), 0) << err;
    EXPECT_EQ(out, "5 4 3780 3780\n");
}

TEST_F(ImageCommand, ProgramLoadsPaintsAndSavesBitmaps)
{
    using namespace atov;
    fs::copy_file(std::string(ATOV_IMAGE_FIXTURES) + "/base.png", dir / "base.png");
    std::ofstream(dir / "shot.tov") << "int BM;\n"
                                       "begin\n"
                                       "SetVid($12);\n"
                                       "BM := AllocateBitmap;\n"
                                       "LoadBitmap(BM, \"base.png\");\n"
                                       "PaintImage(BM, -1, 10, 20);\n"
                                       "SaveBitmap(-1, \"shot.bmp\");\n"
                                       "end\n";
    // The program runs from the test directory so that its relative file names resolve there.
    // Input comes from /dev/null so that no read can wait on the terminal.
    const std::string cmd = "cd '" + dir.string() + "' && '" + ATOV_EXE + "' run shot.tov < /dev/null > out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const TLoadedImage shot = LoadBitmapByExtension(P("shot.bmp"));
    const TLoadedImage base = LoadBitmapByExtension(P("base.png"));
    ASSERT_EQ(shot.Pixels.width(), 640);
    ASSERT_EQ(shot.Pixels.height(), 480);
    // Every pixel of the loaded image must appear shifted by (10, 20). The top byte is masked off
    // so that only the colour channels are compared.
    for (int y = 0; y < base.Pixels.height(); ++y)
        for (int x = 0; x < base.Pixels.width(); ++x)
            EXPECT_EQ(shot.Pixels.pixel(10 + x, 20 + y) & 0xFFFFFF, base.Pixels.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    // The pixel just left of the painted area stays black, which shows that painting starts
    // exactly at x = 10.
    EXPECT_EQ(shot.Pixels.pixel(9, 20) & 0xFFFFFF, 0u);
}

// Each failure has its own status: 65 for content that does not parse, 66 for an input that cannot
// be read, 73 for an output that cannot be written, and 64 for no arguments.
TEST_F(ImageCommand, FailuresHaveTheirStatus)
{
    std::string out, err;
    std::ofstream(P("bad.tif")) << "XXXXXXXXXX";
    EXPECT_EQ(Run("'" + P("bad.tif") + "'", out, err), 65);
    EXPECT_EQ(err, "atov: " + P("bad.tif") + ": Invalid TIF File\n");
    EXPECT_EQ(Run("'" + P("missing.png") + "'", out, err), 66);
    EXPECT_EQ(err, "atov: cannot read " + P("missing.png") + ": No such file or directory\n");
    EXPECT_EQ(Run("'" + dir.string() + "'", out, err), 66);
    EXPECT_EQ(err, "atov: cannot read " + dir.string() + ": Is a directory\n");
    // A failed conversion describes nothing.
    const std::string fixture = std::string(ATOV_IMAGE_FIXTURES) + "/rgb.tif";
    // The output's folders do not exist. Empty output shows that the description is printed only
    // after a successful write.
    EXPECT_EQ(Run("'" + fixture + "' '" + P("no/such/dir/x.png") + "'", out, err), 73);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Run("", out, err), 64);
}

} // namespace
