#include "compiler/CompileFile.h"

#include "platform/DosPath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace atov {

std::string FormatCompilerMessage(const TMessageInfo& Msg, const std::string& mainName)
{
    if (Msg.MessageType == xmInfo) return Msg.Description;
    std::string file = Msg.Info.Filename == "Main" ? mainName : Msg.Info.Filename;
    std::string kind = Msg.MessageType == xmWarning ? "warning" : "error";
    return file + ":" + std::to_string(Msg.Info.Line + 1) + ":" + std::to_string(Msg.Info.Column + 1) + ": " + kind +
           " " + std::to_string(Msg.ErrorNumber) + ": " + Msg.Description;
}

namespace {

TCompileFileResult CompileFile(const std::string& path, const std::vector<std::string>& includeDirs,
                               const std::vector<TInternalInclude>& internalIncludes, const TCodeSink* sink,
                               const std::vector<int>& hiddenWarnings)
{
    TCompileFileResult r;
    std::string host = hostFileName(path);
    // Read whole, once: the text is handed over to the compiler, not copied.
    std::string text;
    {
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(host, ec);
        const std::uintmax_t size = regular ? std::filesystem::file_size(host, ec) : 0;
        std::ifstream in(host, std::ios::binary);
        if (!regular || ec || !in) {
            r.readable = false;
            return r;
        }
        text.resize(static_cast<size_t>(size));
        in.read(text.data(), static_cast<std::streamsize>(size));
        if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size) {
            r.readable = false;
            return r;
        }
    }
    std::vector<TLibEntry> saved = LibFiles();
    std::vector<TLibEntry>& libs = LibFiles();
    libs.clear();
    std::filesystem::path folder = std::filesystem::path(host).parent_path();
    if (folder.empty()) folder = ".";
    libs.push_back(TLibEntry{folder.string(), TLibInfo{true, ltPath}});
    for (const std::string& d : includeDirs) libs.push_back(TLibEntry{d, TLibInfo{true, ltPath}});
    TMessageHandler handler = [&](TMessageInfo& m, bool& cont) {
        const bool hidden = m.MessageType == xmWarning &&
                            std::find(hiddenWarnings.begin(), hiddenWarnings.end(), m.ErrorNumber) != hiddenWarnings.end();
        if (!hidden) {
            r.messages.push_back(FormatCompilerMessage(m, path));
            r.kinds.push_back(m.MessageType);
        }
        cont = true;
    };
    r.errors = sink ? DoTOVCompileTo(std::move(text), internalIncludes, *sink, handler)
                    : DoTOVCompile(std::move(text), internalIncludes, r.code, handler);
    libs = saved;
    return r;
}

} // namespace

TCompileFileResult CompileTOVFile(const std::string& path, const std::vector<std::string>& includeDirs,
                                  const std::vector<TInternalInclude>& internalIncludes,
                                  const std::vector<int>& hiddenWarnings)
{
    return CompileFile(path, includeDirs, internalIncludes, nullptr, hiddenWarnings);
}

TCompileFileResult CompileTOVFileTo(const std::string& path, const std::vector<std::string>& includeDirs,
                                    const std::vector<TInternalInclude>& internalIncludes, const TCodeSink& sink,
                                    const std::vector<int>& hiddenWarnings)
{
    return CompileFile(path, includeDirs, internalIncludes, &sink, hiddenWarnings);
}

} // namespace atov
