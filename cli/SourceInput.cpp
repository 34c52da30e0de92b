#include "cli/SourceInput.h"

#include <cctype>

namespace atov::cli {

bool IsSourceFile(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tov";
}

CompiledProgram CompileSourceFile(const std::string& path, const std::vector<std::string>& includeDirs)
{
    (void)path;
    (void)includeDirs;
    CompiledProgram result;
    result.compilerAvailable = false;
    return result;
}

} // namespace atov::cli
