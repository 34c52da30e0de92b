// The profiler on the fast engine against the profiler on the reference
// engine: every example, the compiler's fuzz seeds, the language benchmarks
// and a table of sources aimed at the ways control moves between lines must
// list the same pass count for every line (and end the same way).
#include "cli/tests/EngineCompare.h"
#include "debugger/tests/ProfileCompare.h"

#include <algorithm>

#include "cli/SourceInput.h"
#include "library/Intrinsics.h"

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::test;

namespace {

class ProfileDiff : public ::testing::Test, public EngineComparer {
protected:
    ProfileOutcome profileSourceFile(const fs::path& p, int slices = 40)
    {
        SCOPED_TRACE(p.filename().string());
        cli::CompiledProgram c = cli::CompileSourceFile(p.string(), {});
        EXPECT_TRUE(c.compilerAvailable);
        if (c.errors > 0 || c.image.Empty())
            return {}; // seeds may be meant not to compile
        SetCommandLine(M, {"prog", ">" + (dir / "profile.txt").string(), "<" + (dir / "input.txt").string()});
        TConsoleWindow console;
        ++compared;
        return CompareProfiles(M, &console, c.image, c.map, [this] { Lib(M).RandSeed = 12345; }, slices);
    }

    ProfileOutcome profileSource(const std::string& name, const std::string& src, int slices = 40)
    {
        const fs::path p = dir / (name + ".tov");
        std::ofstream(p, std::ios::binary) << src;
        return profileSourceFile(p, slices);
    }

    void profileFolder(const fs::path& folder)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".tov")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files)
            profileSourceFile(p);
    }
};

const fs::path kRoot = ATOV_SOURCE_DIR;

TEST_F(ProfileDiff, ExamplesSeedsAndBenchmarks)
{
    profileFolder(kRoot / "examples");
    profileFolder(kRoot / "bench" / "lang");
    profileFolder(kRoot / "fuzz" / "corpus" / "compiler_fuzz");
    EXPECT_GE(compared, 25);
}

// Control entering a line in each way the engines handle apart: falling
// into it, a jump from another line into its middle, calls and returns
// (also into the middle of the caller's line), a for loop's step and test on
// other lines than its body, a loop on one line, an intrinsic call, an
// error, a stop in the middle of a loop, and long runs compiled to native code.
TEST_F(ProfileDiff, EveryWayIntoALine)
{
    const char* cases[][2] = {
        {"straight", "int A;\nbegin\nA := 1;\nA := A + 2;\nIntOut(0, A)\nend\n"},
        {"one_line_loop", "int I, S;\nbegin S := 0; for I := 1 to 5000 do S := S + I; IntOut(0, S) end\n"},
        {"for_lines", "int I, S;\nbegin\nS := 0;\nfor I := 1 to 3000 do\n  S := S + I;\nIntOut(0, S)\nend\n"},
        {"for_down", "int I, S;\nbegin\nS := 0;\nfor I := 3000 downto 1 do\n  [S := S + I;\n  S := S - 1];\nIntOut(0, S)\nend\n"},
        {"repeat_same_line", "int X;\nbegin\nX := 0; repeat X := X + 1;\nuntil X >= 2000;\nIntOut(0, X)\nend\n"},
        {"while", "int X, Y;\nbegin X := 0; Y := 0;\nwhile X < 4000 do\n  [X := X + 1;\n  if X & 1 then Y := Y + 1]\n;IntOut(0, Y)\nend\n"},
        {"calls", "int T;\nproc P(N); int N;\nT := T + N;\nfunc F(N); int N;\nreturn N * 2;\nbegin\nT := 0;\n"
                  "repeat P(F(3)); P(1) until T > 30000;\nIntOut(0, T)\nend\n"},
        {"recursion", "func Fib(N);\nint N;\nreturn if N < 2 then N\nelse Fib(N - 1) + Fib(N - 2);\n"
                      "begin IntOut(0, Fib(18)); CrLf(0) end\n"},
        {"reals", "real X; int I;\nbegin X := 0.0;\nfor I := 1 to 3000 do\n  X := X + Sqrt(float(I));\nRlOut(0, X)\nend\n"},
        {"error", "int A, B, I;\nbegin\nB := 0;\nfor I := 1 to 3000 do\n  A := I;\nA := 5 / B;\nIntOut(0, A)\nend\n"},
        {"endless", "int X;\nbegin\nX := 0;\nloop\n  [X := X + 1;\n  if X = 0 then quit]\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const ProfileOutcome ref = profileSource(c[0], c[1]);
        EXPECT_FALSE(ref.counts.empty());
    }
}

} // namespace
