// The sample programs in examples/ compile cleanly and, on the test machine,
// print what their expected-output files say (numbers printed with RlOut,
// and programs that draw, are checked by the whole-program tests through the
// real run-time).
#include "CompileHelpers.h"
#include "compiler/CompileFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace atov;
using namespace atov::testing;

namespace {
std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(Examples, CompileAndRun)
{
    std::filesystem::path dir(ATOV_EXAMPLES_DIR);
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".tov" || !std::filesystem::exists(std::filesystem::path(e.path()).replace_extension(".out")))
            continue;
        // Programs on a graphics screen need the console and its intrinsics:
        // the whole-program tests run them through the real run-time.
        if (readAll(e.path()).find("SetVid(") != std::string::npos)
            continue;
        ++seen;
        TCompileFileResult r = CompileTOVFile(e.path().string(), {}, {TInternalInclude{kTestDecls, "ATOVCodes.tov"}});
        std::string msgs;
        for (const auto& m : r.messages) msgs += m + "\n";
        ASSERT_EQ(r.errors, 0) << e.path() << "\n" << msgs;
        if (readAll(e.path()).find("RlOut") != std::string::npos) continue;
        MiniVM vm(r.code);
        EXPECT_EQ(vm.run(), readAll(std::filesystem::path(e.path()).replace_extension(".out"))) << e.path();
    }
    EXPECT_GE(seen, 7);
}
