// 3D programs run through `atov run`, as users run them.
#include "GoldenCompare.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, named from the process id and the test name, so
// parallel test processes and different tests never share files.
class Program3D : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("atov-3d-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left over by an earlier run that crashed with the same process id and
        // test name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program text without a display; returns the exit status.
    int Run(const std::string& source, const std::string& extra = "")
    {
        // Binary mode writes the "\n" of the source unchanged. The temporary stream is closed at
        // the end of the statement, so the file is complete before RunFile starts the process.
        std::ofstream(dir / "p.tov", std::ios::binary) << source;
        return RunFile((dir / "p.tov").string(), extra);
    }
    int RunFile(const std::string& file, const std::string& extra = "")
    {
        // Display variables are unset and software GL is forced, so the run is headless. Stdin is
        // empty, and stdout and stderr go to the files that Read returns. The paths are
        // single-quoted, while extra is pasted in unquoted so that it can carry further options.
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY LIBGL_ALWAYS_SOFTWARE=1 '" + std::string(ATOV_EXE) +
                                "' run '" + file + "' " + extra + " < /dev/null > '" +
                                (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
        const int rc = std::system(cmd.c_str());
        // A process killed by a signal reports -1 instead of an exit code.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string Read(const char* name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

} // namespace

TEST_F(Program3D, ScreenShowsTheViewer)
{
    // Program colours keep red in the low byte, so $FF0000 is a blue back colour and $FF a red
    // triangle. The PNG pixels read back with red in bits 16..23.
    ASSERT_EQ(Run("int M;\n"
                  "begin\n"
                  "Set3DWindow(0, 0, 200, 100);\n"
                  "Set3DBackColor($FF0000);\n"
                  "M:= Add3DObject(-1, 1, \"Tri\");\n"
                  "Add3DTriangle(M, 0.0,0.0,0.0, 1.0,0.0,0.0, 0.0,0.5,0.0, $FF);\n"
                  "Enable3DViewer(1);\n"
                  "end\n",
                  "--screen '" + (dir / "s.png").string() + "'"),
              0)
        << Read("err");
    atov::PixelBuffer p;
    ASSERT_TRUE(atov::scene3d::golden::LoadPng((dir / "s.png").string(), p));
    const atov::Pixel hit = p.pixel(120, 40), miss = p.pixel(120, 60);
    EXPECT_GT((hit >> 16) & 255, 200u);
    EXPECT_LT(hit & 255, 150u);
    EXPECT_EQ(miss & 0xFFFFFF, 0x0000FFu);
}

TEST_F(Program3D, HandlesNamesAndErrors)
{
    // Exit status 70 comes from the last line: handle 0 then refers to a lines object, which
    // rejects Add3DTriangle with the message checked below.
    ASSERT_EQ(Run("int A, B, P, T; char N(20);\n"
                  "begin\n"
                  "A:= Add3DObject(-1, 1, \"M\"); IntOut(0, A); CrLf(0);\n"
                  "B:= Add3DObject(-1, 2, \"L\"); IntOut(0, B); CrLf(0);\n"
                  "Delete3DObject(0);\n"
                  "Get3DObjectName(0, N, 20); Text(0, N); CrLf(0);\n"
                  "Get3DObjectInfo(0, addr P, addr T); IntOut(0, P); ChOut(0, ^ ); IntOut(0, T); CrLf(0);\n"
                  "Add3DTriangle(0, 0.0,0.0,0.0, 1.0,0.0,0.0, 0.0,1.0,0.0, 0);\n"
                  "end\n"),
              70);
    // Once handle 0 is deleted, the later handle moves down to 0. It then names "L", and its info
    // is parent -1 and kind 2, as passed to Add3DObject.
    EXPECT_EQ(Read("out"), "0\r\n1\r\nL\r\n-1 2\r\n");
    EXPECT_NE(Read("err").find("Object doesn't support this action."), std::string::npos) << Read("err");
}

TEST_F(Program3D, TheExampleShowsALitCube)
{
    // The bundled example must run to completion with exit 0 and draw into the screen PNG.
    ASSERT_EQ(RunFile(std::string(ATOV_EXAMPLES_SRC) + "/scene3d.tov", "--screen '" + (dir / "s.png").string() + "'"), 0)
        << Read("err");
    EXPECT_EQ(Read("out"), "A cube in the 3D viewer: drag it with the mouse.\r\n");
    atov::PixelBuffer p;
    ASSERT_TRUE(atov::scene3d::golden::LoadPng((dir / "s.png").string(), p));
    // The viewer's back colour at its corner, and a lit face at its centre.
    EXPECT_EQ(p.pixel(45, 45) & 0xFFFFFF, 0x102040u);
    EXPECT_NE(p.pixel(320, 200) & 0xFFFFFF, 0x102040u);
}
