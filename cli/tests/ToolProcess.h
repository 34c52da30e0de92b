#pragma once
// The atov tool run as a process the way scripts use it, in a folder of the
// test's own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace atov::clitest {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class ToolProcessTest : public ::testing::Test {
protected:
    // `prefix` names the folder below the temporary one (the process id follows).
    explicit ToolProcessTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override
    {
        dir = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& data)
    {
        std::ofstream(dir / name, std::ios::binary) << data;
        return (dir / name).string();
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs `atov ARGS` with no input; its output and errors are caught in files.
    Outcome atov(const std::string& args)
    {
        const std::string cmd = std::string("'") + ATOV_EXE + "' " + args + " < /dev/null > '" +
                                (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read(dir / "out"), read(dir / "err")};
    }
    fs::path dir;

private:
    std::string prefix_;
};

// A procedure called twice; prints 7.
inline const char* const kAdd = "int Total;\r\nproc Add(N);\r\nint N;\r\nbegin\r\nTotal:= Total + N;\r\nend;\r\n"
                                "begin\r\nTotal:= 0;\r\nAdd(3);\r\nAdd(4);\r\nIntOut(0, Total);\r\nend\r\n";

} // namespace atov::clitest
