// Every help page's example is a program that compiles and runs: each is run
// through `atov run` without a window or input and with the dummy sound
// driver, as a reader who
// pastes it into a file would run it, and must end without an error or a
// warning.
#include "library/table/IntrinsicHelp.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace atov;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(IntrinsicHelpExamples, EveryExampleCompilesAndRunsWithoutAWindow)
{
    const fs::path dir = fs::temp_directory_path() / ("atov_help_examples" + std::to_string(::getpid()));
    ASSERT_GT(IntrinsicHelpPages().size(), 0u);
    for (const TIntrinsicHelp& page : IntrinsicHelpPages()) {
        SCOPED_TRACE(page.Name);
        // Each program has a folder of its own, as files it writes stay there.
        const fs::path folder = dir / page.Name;
        fs::create_directories(folder);
        std::ofstream(folder / "example.tov", std::ios::binary) << page.Example;
        const std::string cmd = "cd '" + folder.string() + "' && SDL_AUDIODRIVER=dummy '" + ATOV_EXE +
                                "' run example.tov --timeout 20 < /dev/null > out 2> err";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
            << "exit " << (WIFEXITED(rc) ? WEXITSTATUS(rc) : -1) << "\n" << readFile(folder / "err") << page.Example;
        EXPECT_EQ(readFile(folder / "err"), "") << page.Example;
    }
    fs::remove_all(dir);
}
