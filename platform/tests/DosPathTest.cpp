#include "platform/DosPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace atov;
namespace fs = std::filesystem;

TEST(DosPath, MapsSeparatorsAndDropsDrive)
{
    struct Case { const char* in; const char* out; } cases[] = {
        {"C:\\DIR\\FILE.TOV", "/DIR/FILE.TOV"},
        {"lib\\x.tov", "lib/x.tov"},
        {"d:name", "name"},
        {"plain", "plain"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(dosToHost(c.in), c.out) << c.in;
    EXPECT_EQ(baseName("C:\\A\\ATOVCodes.tov"), "ATOVCodes.tov");
    EXPECT_EQ(baseName("a/b/c"), "c");
}

TEST(DosPath, FallsBackToCaseInsensitiveMatchPerComponent)
{
    fs::path dir = fs::temp_directory_path() / ("atov_dospath_" + std::to_string(::getpid()));
    fs::create_directories(dir / "SubDir");
    std::ofstream(dir / "SubDir" / "Data.TXT") << "x";
    std::string asked = dir.string() + "/subdir/DATA.txt";
    EXPECT_EQ(resolveCaseInsensitive(asked), (dir / "SubDir" / "Data.TXT").string());
    std::string missing = dir.string() + "/subdir/none.txt";
    EXPECT_EQ(resolveCaseInsensitive(missing), missing);
    fs::remove_all(dir);
}
