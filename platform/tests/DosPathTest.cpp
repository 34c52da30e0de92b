/*
 * Checks the DOS path helpers. dosToHost turns backslashes into slashes and drops a drive prefix,
 * and baseName takes the last component under either separator. resolveCaseInsensitive finds an
 * existing file whose components differ from the asked path only in case. hostFileNameIn joins a
 * name to a folder only when the name is relative. The last two tests build a small tree under the
 * temporary folder and remove it afterwards.
 */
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
    // The process id in the folder name keeps test runs going on at the same time from sharing a
    // tree.
    fs::path dir = fs::temp_directory_path() / ("atov_dospath_" + std::to_string(::getpid()));
    fs::create_directories(dir / "SubDir");
    std::ofstream(dir / "SubDir" / "Data.TXT") << "x";
    std::string asked = dir.string() + "/subdir/DATA.txt";
    EXPECT_EQ(resolveCaseInsensitive(asked), (dir / "SubDir" / "Data.TXT").string());
    std::string missing = dir.string() + "/subdir/none.txt";
    // A component with no match at any case gives back the asked path unchanged, rather than a
    // partly corrected one.
    EXPECT_EQ(resolveCaseInsensitive(missing), missing);
    fs::remove_all(dir);
}

TEST(DosPath, NamesResolveAgainstTheGivenFolder)
{
    fs::path dir = fs::temp_directory_path() / ("atov_dospath_in_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "Data.TXT") << "x";
    const std::string d = dir.string();
    struct Case { std::string folder, name, out; } cases[] = {
        {d, "sub\\data.txt", d + "/Sub/Data.TXT"},      // relative, DOS-written, any case
        {d + "/", "Sub/Data.TXT", d + "/Sub/Data.TXT"}, // a folder with its slash
        {d, "new.txt", d + "/new.txt"},                 // a file still to be made
        {d, "C:\\tmp\\x", "/tmp/x"},                    // absolute: the folder is not used
        {"", "plain.txt", "plain.txt"},                 // no folder: the working directory's
    };
    for (auto& c : cases)
        EXPECT_EQ(hostFileNameIn(c.folder, c.name), c.out) << c.folder << " + " << c.name;
    fs::remove_all(dir);
}
