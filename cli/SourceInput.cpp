/*
 * Shared helpers for the command-line commands that compile and run one source program: reading a
 * file, recognising a .tov name, compiling with the intrinsic declarations, listing the messages,
 * mapping a program counter back to a source position and parsing the command line. CompileForRun
 * chains them: it reads the file to report a read problem with the system's reason, compiles, then
 * lets ListCompileMessages choose the exit status. Compile copies the compiler's result into a
 * CompiledProgram and marks each message as informational unless it is an error or a warning.
 */
#include "cli/SourceInput.h"

#include "cli/Cli.h"
#include "compiler/CodeMap.h"
#include "compiler/CompileFile.h"
#include "library/table/IntrinsicTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace atov::cli {

bool ReadWholeFile(const std::string& path, std::string& text, std::string& problem)
{
    std::error_code ec;
    // Checked before opening, because opening a folder as a stream need not fail; this way a
    // folder is always reported with the EISDIR text.
    if (std::filesystem::is_directory(path, ec)) {
        problem = std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The reason is the errno left by the failed open.
        problem = std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    // Only badbit counts as failure; reaching the end of the file is the normal way the copy
    // stops, and an empty file gives empty text.
    if (in.bad()) {
        problem = std::strerror(EIO);
        return false;
    }
    text = ss.str();
    return true;
}

bool IsSourceFile(const std::string& path)
{
    // Names shorter than ".tov" cannot match; "a.tov" keeps its last four characters ".tov", and
    // "A.TOV" passes after lowering.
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
    // The {1} hides warning 1. With a sink, the code text goes to the sink in pieces instead of
    // into `code` and `image`.
    TCompileFileResult r =
        sink ? CompileTOVFileTo(path, includeDirs, internal, *sink, {1}) : CompileTOVFile(path, includeDirs, internal, {1});
    CompiledProgram result;
    result.compilerAvailable = true;
    result.readable = r.readable;
    result.errors = r.errors;
    result.code = std::move(r.code);
    result.image = std::move(r.image);
    result.messages = std::move(r.messages);
    result.map = std::move(r.map);
    // informational[i] belongs to messages[i]; the flags are built in the order of the compiler's
    // kinds.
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

bool SourcePosition(const CodeMap& map, std::int32_t lastPC, const std::string& mainName, std::string& file, int& line, int& column)
{
    TPCInfo info;
    if (!map.PCToSourceData(lastPC, 1, info) || info.Info.Filename.empty())
        return false;
    file = info.Info.Filename == "Main" ? mainName : info.Info.Filename;
    line = info.Info.Line + 1;
    column = info.Info.Column + 1;
    return true;
}

int ListCompileMessages(const CompiledProgram& compiled, std::ostream& err)
{
    // A compile with no code counts as failed even when no error was counted.
    const bool failed = compiled.errors > 0 || compiled.code.empty();
    for (std::size_t i = 0; i < compiled.messages.size(); ++i)
        if (failed || i >= compiled.informational.size() || !compiled.informational[i])
            err << compiled.messages[i] << "\n";
    return failed ? ExitCompileErrors : ExitOk;
}

int CompileForRun(const std::string& path, const std::vector<std::string>& includeDirs, std::ostream& err,
                  CompiledProgram& compiled)
{
    // The text read is discarded; the read only tests that the file can be read, so that the
    // system's reason can be given.
    std::string dummy, problem;
    if (!ReadWholeFile(path, dummy, problem)) {
        err << "atov: cannot read " << path << ": " << problem << "\n";
        return ExitNoInput;
    }
    compiled = CompileSourceFile(path, includeDirs);
    if (!compiled.readable) {
        err << "atov: cannot read " << path << "\n";
        return ExitNoInput;
    }
    return ListCompileMessages(compiled, err);
}

bool ParseTimeoutSeconds(const std::string& text, double& seconds)
{
    char* end = nullptr;
    errno = 0;
    const double s = std::strtod(text.c_str(), &end);
    // Refused: empty text, trailing characters as in "5s", an out-of-range value (errno), zero,
    // negatives and NaN (through !(s > 0)), and anything above 1e9, which includes "inf". "0.5" is
    // accepted.
    if (text.empty() || *end != '\0' || errno != 0 || !(s > 0) || s > 1e9) return false;
    seconds = s;
    return true;
}

std::string ParseProgramCommandLine(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
                                    ProgramCommandLine& line)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Everything after "--" goes to the program unread, even words such as "-o".
            line.programArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (std::find(valueOptions.begin(), valueOptions.end(), a) != valueOptions.end()) {
            if (i + 1 >= args.size())
                return a + " needs a value";
            const std::string& v = args[++i];
            if (a == "-I") {
                line.includes.push_back(v);
            } else if (a == "--timeout") {
                double s = 0;
                if (!ParseTimeoutSeconds(v, s))
                    return "--timeout needs a positive number of seconds";
                line.timeout = s;
            } else {
                // A repeated option overwrites the earlier value, so the last one wins.
                line.values[a] = v;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else if (line.file.empty()) {
            line.file = a;
        } else {
            return "more than one program file (use -- before program arguments)";
        }
    }
    return {};
}

} // namespace atov::cli
