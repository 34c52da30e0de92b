// A real editor as the client of atov lsp: Neovim, headless, with the
// snippet of editors/nvim/, opens a program with an error and shows its
// diagnostic and a hover through its own LSP client.
#include "cli/tests/ToolProcess.h"

#include <gtest/gtest.h>

namespace atov::clitest {
namespace {

class NeovimTest : public ToolProcessTest {
protected:
    NeovimTest() : ToolProcessTest("atov-nvim-test-") {}
};

TEST_F(NeovimTest, DiagnosticAndHoverThroughNeovimsClient)
{
    // Skipped, not failed, when no nvim is on the PATH.
    if (std::system("command -v nvim > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Neovim (nvim) is not installed: the Debian package neovim gives it";
    // Row 3 (from 0) is "IntOut(0, Total +);": its ")" sits at column 17, and character 2 falls
    // inside "IntOut", where the hover is asked.
    const std::string program = write("prog.tov", "int Total;\r\nbegin\r\nTotal:= 7;\r\nIntOut(0, Total +);\r\nend\r\n");
    const std::string result = (dir / "result").string();
    // The script writes one line per finding to `result`. It polls for diagnostics every 50 ms for
    // up to 20 s and, finding none, leaves through cquit 3 so the exit check fails. Hover texts of
    // all replies are joined, with newlines turned to spaces.
    write("test.lua",
          "local atov = dofile('" ATOV_NVIM_SNIPPET "')\n"
          "atov.setup({ cmd = { '" ATOV_EXE "', 'lsp' } })\n"
          "vim.cmd('edit " + program + "')\n"
          "local out = io.open('" + result + "', 'w')\n"
          "out:write('filetype ' .. vim.bo.filetype .. '\\n')\n"
          "local ok = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)\n"
          "if not ok then out:write('no diagnostics\\n') out:close() vim.cmd('cquit 3') end\n"
          "local d = vim.diagnostic.get(0)[1]\n"
          "out:write(string.format('diagnostic %d:%d %d %s\\n', d.lnum, d.col, d.severity, d.message))\n"
          "local params = { textDocument = { uri = vim.uri_from_bufnr(0) }, position = { line = 3, character = 2 } }\n"
          "local res = vim.lsp.buf_request_sync(0, 'textDocument/hover', params, 20000)\n"
          "local text = ''\n"
          "for _, r in pairs(res or {}) do\n"
          "  if r.result and r.result.contents then text = text .. (r.result.contents.value or '') end\n"
          "end\n"
          "out:write('hover ' .. text:gsub('\\n', ' ') .. '\\n')\n"
          "out:close()\n"
          "vim.cmd('qa!')\n");
    // HOME, -u NONE, -i NONE and -n keep user config, shada and swap files out of the run; timeout
    // caps it at 60 s.
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' timeout 60 nvim --headless -u NONE -i NONE -n -c 'luafile test.lua' > nvim.out 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string got = read(result);
    // A run ended by a signal gives -1, so only a normal exit with 0 passes.
    ASSERT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0) << got << read(dir / "nvim.out");
    // Setup must have given the .tov buffer the atov filetype.
    EXPECT_NE(got.find("filetype atov"), std::string::npos) << got;
    // Row 3 (from 0), the ")" after "+" at column 17, an error.
    EXPECT_NE(got.find("diagnostic 3:17 1 "), std::string::npos) << got;
    EXPECT_NE(got.find("hover "), std::string::npos) << got;
    EXPECT_NE(got.find("IntOut"), std::string::npos) << got;
}

} // namespace
} // namespace atov::clitest
