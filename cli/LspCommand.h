#pragma once
// atov lsp: the language server on standard input and output (LspServer.h).
#include <iosfwd>
#include <string>
#include <vector>

namespace atov::cli {

int LspCommand(const std::vector<std::string>& args, std::ostream& err);

} // namespace atov::cli
