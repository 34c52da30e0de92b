/*
 * Builds a compile request for one source file, runs Compile on it and turns the resulting
 * Compilation into a TCompileFileResult whose messages read "file:line:col: kind N: text". Both
 * public entry points call one worker, passing a code sink or null. With a sink the code text goes
 * out in pieces, so the result's code stays empty.
 */
#include "compiler/CompileFile.h"
#include "compiler/Compilation.h"

#include "platform/DosPath.h"

#include <filesystem>

namespace atov {

std::string FormatCompilerMessage(const TMessageInfo& Msg, const std::string& mainName)
{
    // Information lines carry no position, so they are returned bare.
    if (Msg.MessageType == xmInfo) return Msg.Description;
    // The compiler calls the main source "Main"; the caller's path takes its place.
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
    CompileRequest request;
    request.File = path;
    // Includes: the file's folder (the base folder), then includeDirs.
    std::filesystem::path folder = std::filesystem::path(hostFileName(path)).parent_path();
    // A bare name such as "a.tov" has an empty parent, so the current folder stands in as the base
    // folder.
    if (folder.empty()) folder = ".";
    request.IncludeFolders.push_back(folder.string());
    request.IncludeFolders.insert(request.IncludeFolders.end(), includeDirs.begin(), includeDirs.end());
    request.InternalIncludes = internalIncludes;
    request.HiddenWarnings = hiddenWarnings;
    if (sink) {
        request.CodeSink = *sink;
        request.Maps = false;
    }
    Compilation c = Compile(std::move(request));
    // When the file cannot be read, every other field keeps its default value.
    if (!c.Readable) {
        r.readable = false;
        return r;
    }
    r.errors = c.Errors;
    if (!sink) r.code = ToI2LText(c.Image);
    r.image = std::move(c.Image);
    for (const TMessageInfo& m : c.Messages) {
        r.messages.push_back(FormatCompilerMessage(m, path));
        // Each kind has the same index as its message.
        r.kinds.push_back(m.MessageType);
    }
    r.map = std::move(c.Map);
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
