/*
 * Prints a disassembly of a program given either as source or as an I2L file. The arguments are
 * scanned by hand. A source file is compiled first, so its image and code map are available, while
 * an I2L file's text is loaded as it is. After a size limit is checked, one of three listings is
 * produced: a data dump for --map, a listing interleaved with source lines for --source on a
 * source file, or a plain disassembly. The listing is written with its carriage returns removed.
 */
#include "cli/DisasmCommand.h"

#include "cli/Cli.h"
#include "cli/SourceInput.h"
#include "compiler/Disasm.h"
#include "platform/Errors.h"
#include "runtime/I2LLoader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <filesystem>

namespace atov::cli {

namespace {

// Drops every '\r', so CRLF line ends become LF, then flushes so the caller's stream check also
// covers the final write.
void writeLF(std::ostream& out, const std::string& text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != '\r') s.push_back(c);
    out << s;
    out.flush();
}

int usage(std::ostream& err, const std::string& problem)
{
    err << "atov: " << problem << "\n"
        << "Usage: atov disasm FILE.tov|FILE.i2l [--source] [--map] [-I DIR]...\n";
    return ExitUsage;
}

} // namespace

int DisasmCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string file;
    bool withSource = false, map = false;
    std::vector<std::string> includes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--source") {
            withSource = true;
        } else if (a == "--map") {
            map = true;
        } else if (a == "-I") {
            if (i + 1 >= args.size()) return usage(err, "-I needs a value");
            includes.push_back(args[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage(err, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return usage(err, "more than one program file");
        }
    }
    if (file.empty()) return usage(err, "disasm needs a program file");

    std::string text, problem;
    if (!ReadWholeFile(file, text, problem)) {
        err << "atov: cannot read " << file << ": " << problem << "\n";
        return ExitNoInput;
    }
    const bool source = IsSourceFile(file);
    ProgramImage image; // the compiled program of a source
    CodeMap compiledMap;
    if (source) {
        CompiledProgram r = CompileSourceFile(file, includes);
        // Compiler messages are printed before the outcome is judged, so on errors they are the
        // whole report.
        for (const std::string& m : r.messages) err << m << "\n";
        if (!r.readable) {
            err << "atov: cannot read " << file << "\n";
            return ExitNoInput;
        }
        // An empty image is treated like a compile with errors, even when no error was counted.
        if (r.errors > 0 || r.image.Empty()) return ExitCompileErrors;
        image = std::move(r.image);
        compiledMap = std::move(r.map);
    }

    Machine M; // the loader's limits
    TI2LProgram prog;
    // Loader problems arrive as exceptions and are reported as compile errors with the file name.
    try {
        if (source)
            LoadImage(M, image, prog);
        else
            LoadI2LCode(M, text, prog);
    } catch (const std::exception& e) {
        err << file << ": " << e.what() << "\n";
        return ExitCompileErrors;
    }

    if (prog.Code.size() > MaxDisasmImage) {
        err << file << ": " << DisasmTooLargeText(prog.Code.size()) << "\n";
        return ExitCompileErrors;
    }

    // Code loaded from a file did not come from a compile: follow it from its
    // first instruction alone.
    const TSymbolDump* dump = source ? &compiledMap.Dump : nullptr;
    std::string listing;
    // --map takes precedence over --source, and --source on an I2L file gives the plain
    // disassembly.
    if (map) {
        TFlagArray flags;
        GetDataDump(prog.Code, flags, true, listing, dump);
    } else if (withSource && source) {
        DisAsmI2LWithSource(prog.Code, text, compiledMap, listing);
    } else {
        DisAssembleI2L(prog.Code, listing, dump);
    }
    writeLF(out, listing);
    // Checked after the flush in writeLF, so a failed write ends in ExitCantCreate.
    if (!out) {
        err << "atov: cannot write the listing\n";
        return ExitCantCreate;
    }
    return ExitOk;
}

} // namespace atov::cli
