// atov disasm, called in-process.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// This holds the return code of Main and everything it wrote to each stream.
struct Outcome {
    int status;
    std::string out, err;
};

class DisasmCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the directory name keeps suites running at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() / ("atov-disasm-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& data)
    {
        // Binary mode keeps the CR LF pairs and other bytes exactly as given.
        std::ofstream(dir / name, std::ios::binary) << data;
        return (dir / name).string();
    }
    // Runs the disasm command inside this process, with the same argument vector the tool's main
    // would receive.
    static Outcome disasm(std::vector<std::string> args)
    {
        args.insert(args.begin(), "disasm");
        std::ostringstream out, err;
        const int rc = atov::cli::Main(args, out, err);
        return {rc, out.str(), err.str()};
    }
    fs::path dir;
};

TEST_F(DisasmCli, ListsCodeTextWithLineFeeds)
{
    const Outcome r = disasm({std::string(ATOV_EXAMPLES) + "/placeholder.i2l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The listing ends its lines with bare line feeds, whatever the input's line ends were.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.substr(0, 35), "00000000: 00                  EXIT\n");
    EXPECT_NE(r.out.find("\n00000065: 03 00 08 00 00 00   STO (Lev:0) (Off:$00000008)\n0000006B: 06                  RET\n"),
              std::string::npos);

    const Outcome m = disasm({std::string(ATOV_EXAMPLES) + "/placeholder.i2l", "--map"});
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.out.substr(0, 46), "0000: 00=Code, 07=Code, 06=Code, 00=Code, 00=C");
    // The --map output has one line per row of the byte map.
    EXPECT_EQ(std::count(m.out.begin(), m.out.end(), '\n'), 7); // 108 bytes
}

TEST_F(DisasmCli, CompilesSourcesWithTheirLines)
{
    write("lib.tov", "proc Show(N);\r\nint N;\r\nIntOut(0, N);\r\n");
    const std::string src = write("prog.tov", "include lib.tov;\r\nbegin\r\nShow(7);\r\nCrLf(0)\r\nend\r\n");
    // --source compiles the file and prints each source line, the included file's lines among
    // them, above its code.
    const Outcome r = disasm({src, "--source"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nShow(7);\n\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nIntOut(0, N);\n\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; Main\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CML (11)"), std::string::npos);
}

TEST_F(DisasmCli, Failures)
{
    const std::string bad = write("bad.tov", "begin X:= 1 end\r\n");
    const std::string broken = write("broken.i2l", "\r\n;00000000 07?");
    const std::string huge = write("huge.i2l", "\r\n;00FFFFFF00\r\n$");
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{bad}, 65, bad + ":1:7: error"},
        {{broken}, 65, broken + ": Loader: Bad Character: $20\n"},
        {{huge}, 65, huge + ": Too large to disassemble: 16777217 bytes of code (at most 8388608)\n"},
        {{(dir / "missing.i2l").string()}, 66, "atov: cannot read "},
        {{dir.string()}, 66, "atov: cannot read "},
        {{bad, "--listing"}, 64, "atov: unknown option --listing\n"},
        {{}, 64, "atov: disasm needs a program file\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = disasm(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Only the start of the error text is checked, because the cannot-read message goes on
        // with details from the system.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // Every failure leaves standard output empty.
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
