#include "cli/SourceInput.h"

#include "compiler/CodeMap.h"
#include "compiler/CompileFile.h"
#include "runtime/intrinsics/IntrinsicTable.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace atov::cli {

bool ReadWholeFile(const std::string& path, std::string& text, std::string& problem)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        problem = std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        problem = std::strerror(EIO);
        return false;
    }
    text = ss.str();
    return true;
}

bool IsSourceFile(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tov";
}

namespace {

CompiledProgram Compile(const std::string& path, const std::vector<std::string>& includeDirs,
                        const std::function<void(std::string_view)>* sink)
{
    // The intrinsic declarations are included automatically, as prototypes, and
    // warning 1 is hidden: the IDE's defaults.
    const std::vector<TInternalInclude> internal{TInternalInclude{GetCodeDeclaration(true), CodeDeclarationTitle}};
    TCompileFileResult r =
        sink ? CompileTOVFileTo(path, includeDirs, internal, *sink, {1}) : CompileTOVFile(path, includeDirs, internal, {1});
    CompiledProgram result;
    result.compilerAvailable = true;
    result.readable = r.readable;
    result.errors = r.errors;
    result.code = std::move(r.code);
    result.messages = std::move(r.messages);
    for (TTOVMessageType kind : r.kinds)
        result.informational.push_back(kind != xmError && kind != xmWarning);
    return result;
}

} // namespace

CompiledProgram CompileSourceFile(const std::string& path, const std::vector<std::string>& includeDirs)
{
    return Compile(path, includeDirs, nullptr);
}

CompiledProgram CompileSourceFileTo(const std::string& path, const std::vector<std::string>& includeDirs,
                                    const std::function<void(std::string_view)>& sink)
{
    return Compile(path, includeDirs, &sink);
}

bool SourcePosition(std::int32_t lastPC, const std::string& mainName, std::string& file, int& line, int& column)
{
    TPCInfo info;
    if (!PCToSourceData(lastPC, 1, info) || info.Info.Filename.empty())
        return false;
    file = info.Info.Filename == "Main" ? mainName : info.Info.Filename;
    line = info.Info.Line + 1;
    column = info.Info.Column + 1;
    return true;
}

} // namespace atov::cli
