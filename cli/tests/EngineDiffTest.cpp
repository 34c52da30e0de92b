// Whole programs on both engines, with the intrinsic library: every example,
// the compiler's fuzz seeds, the language benchmarks, the stored I2L programs
// and a few sources aimed at fused real expressions. Output bytes, the final
// image, the error with its number and LastPC, and the instruction count must
// be the same.
#include "cli/tests/EngineCompare.h"

#include <algorithm>

#include "cli/SourceInput.h"

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::test;

namespace {

class EngineDiff : public ::testing::Test, public EngineComparer {
protected:
    void compareSourceFile(const fs::path& p)
    {
        cli::CompiledProgram c = cli::CompileSourceFile(p.string(), {});
        ASSERT_TRUE(c.compilerAvailable);
        if (c.errors > 0 || c.code.empty())
            return; // seeds may be meant not to compile
        compare(p.filename().string(), c.code);
    }

    void compareSource(const std::string& name, const std::string& src)
    {
        const fs::path p = dir / (name + ".tov");
        std::ofstream(p, std::ios::binary) << src;
        cli::CompiledProgram c = cli::CompileSourceFile(p.string(), {});
        ASSERT_EQ(c.errors, 0) << src;
        compare(name, c.code);
    }

    void compareFolder(const fs::path& folder, const std::string& ext)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files) {
            if (ext == ".tov")
                compareSourceFile(p);
            else
                compare(p.filename().string(), ReadWholeFile(p));
        }
    }
};

const fs::path kRoot = ATOV_SOURCE_DIR;

TEST_F(EngineDiff, Examples)
{
    compareFolder(kRoot / "examples", ".tov");
    compareFolder(kRoot / "examples" / "i2l", ".i2l");
    EXPECT_GE(compared, 10);
}

TEST_F(EngineDiff, FuzzSeedsAndBenchmarks)
{
    compareFolder(kRoot / "fuzz" / "corpus" / "compiler_fuzz", ".tov");
    compareFolder(kRoot / "fuzz" / "corpus" / "interp_fuzz", ".i2l");
    compareFolder(kRoot / "bench" / "lang", ".tov");
    EXPECT_GE(compared, 15);
}

// Real overflow, underflow and division by zero in the middle of fused real
// expressions, trapped and untrapped, and an integer division by zero.
TEST_F(EngineDiff, RealErrorsInsideExpressions)
{
    const char* cases[][2] = {
        {"overflow", "real X, Y; begin X := 1E200; Y := X * X + 1.0; RlOut(0, Y) end"},
        {"overflow_late", "real X, Y; int I; begin X := 2.0; for I := 1 to 2000 do X := X * 1.5 + X; RlOut(0, X) end"},
        {"underflow", "real X, Y; begin X := 1E-200; Y := X * X; RlOut(0, Y) end"},
        {"divzero", "real X, Y; begin X := 0.0; Y := 3.0 / X - 1.0; RlOut(0, Y) end"},
        {"untrapped", "real X, Y; int E; begin Trap(0); X := 1E200; Y := X * X - X * X; E := GetErr; IntOut(0, E);"
                      " CrLf(0); Y := 1.0 / 0.0; IntOut(0, GetErr); CrLf(0); RlOut(0, X / 3.0) end"},
        {"intdiv", "int A, B; begin Trap(0); A := 7; B := 0; IntOut(0, A / B); IntOut(0, GetErr); Trap($7FFF);"
                   " IntOut(0, A / B) end"},
    };
    for (const auto& c : cases)
        compareSource(c[0], c[1]);
}

} // namespace
