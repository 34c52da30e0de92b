/*
 * Runs a .tov program headless with a profiler attached and lists the time spent per source line.
 * Control goes from ParseProgramCommandLine to CompileForRun and then to RunHeadless, which calls
 * the `run` lambda with the program's machine. That lambda wraps the machine in a TRuntimeMachine
 * and a TProfiler, opens, runs and closes the profile, and writes the list. It then rethrows any
 * exception the profiler kept, so RunHeadless still reports the run's own status. The `written`
 * flag is shared between the lambda and the function, so a run that ends well but whose list could
 * not be saved returns ExitCantCreate.
 */
#include "cli/ProfileCommand.h"

#include "cli/Cli.h"
#include "cli/SourceInput.h"
#include "compiler/CodeMap.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/Profiler.h"
#include "debugger/RuntimeMachine.h"
#include "runtime/Machine.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "standalone/HeadlessRun.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <ostream>

namespace atov::cli {

namespace {

int usage(std::ostream& err, const std::string& problem)
{
    err << "atov: " << problem << "\n"
        << "Usage: atov profile FILE.tov [-o LIST] [-I DIR]... [--timeout S] [-- ARGS...]\n";
    return ExitUsage;
}

} // namespace

int ProfileCommand(const std::vector<std::string>& args, std::ostream& err)
{
    ProgramCommandLine line;
    // Only these three options take a value; any other argument starting with '-' (except a lone
    // "-") is refused as an unknown option.
    if (const std::string problem = ParseProgramCommandLine(args, {"-o", "-I", "--timeout"}, line); !problem.empty())
        return usage(err, problem);
    const std::string file = line.file, output = line.values["-o"];
    const std::vector<std::string> includes = line.includes, programArgs = line.programArgs;
    const std::optional<double> timeout = line.timeout;
    if (file.empty()) return usage(err, "profile needs a source file");
    if (!IsSourceFile(file)) return usage(err, "profile needs a source file (.tov)");

    CompiledProgram compiled;
    if (const int rc = CompileForRun(file, includes, err, compiled); rc != ExitOk) return rc;

    bool written = true;
    standalone::HeadlessOptions options;
    options.name = file;
    options.commandLine.push_back(file);
    options.commandLine.insert(options.commandLine.end(), programArgs.begin(), programArgs.end());
    options.timeoutSeconds = timeout;
    // Turns the last program counter into "FILE:LINE:COL", 1-based, with the compiler's
    // main-source name replaced by `file`; nullopt when the code map has no position for it.
    options.position = [&file, &compiled](std::int32_t lastPC) -> std::optional<std::string> {
        std::string where;
        int line = 0, column = 0;
        if (!SourcePosition(compiled.map, lastPC, file, where, line, column)) return std::nullopt;
        return where + ":" + std::to_string(line) + ":" + std::to_string(column);
    };
    // Everything is captured by reference; the captured locals outlive the RunHeadless call that
    // invokes this.
    options.run = [&](Machine& M, const ProgramImage& code, TConsoleWindow& console) {
        TRuntimeMachine machine(M, &console);
        TProfiler profiler(machine);
        LinkCodeMap(profiler, compiled.map);
        std::string error;
        // A profile that cannot be opened is raised as FatalRunError before anything is listed.
        if (!profiler.Open(code, error)) throw FatalRunError(error);
        profiler.Run();
        profiler.Close();
        // What was gathered is listed also after a stop or a run-time error.
        const std::string list = ProfileListText(profiler.List(), true);
        if (output.empty()) {
            err << list;
        } else if (std::string why; !writeFileAtomic(output, list, &why)) {
            err << "atov: cannot write " << output << ": " << why << "\n";
            written = false;
        }
        // The rethrow comes after the list is written, so a run-time error still leaves the
        // gathered list and RunHeadless still sees the error.
        if (profiler.LastException()) std::rethrow_exception(profiler.LastException());
    };
    Machine M; // the program's machine
    // The passes are counted by the fast engine; ATOV_ENGINE=reference
    // profiles on the reference engine, ATOV_ENGINE=threaded on the fast
    // engine without native code (for comparisons).
    if (const char* engine = std::getenv("ATOV_ENGINE"); engine && std::string_view(engine) == "reference")
        M.EngineChoice = TEngine::Reference;
    else if (engine && std::string_view(engine) == "threaded")
        M.EngineChoice = TEngine::Threaded;
    const int status = standalone::RunHeadless(M, compiled.image, options, err);
    // A failed write only changes a successful status; a failing run's own status is returned
    // unchanged.
    if (status == ExitOk && !written) return ExitCantCreate;
    return status;
}

} // namespace atov::cli
