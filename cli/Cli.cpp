/*
 * Implements the atov command line: Main takes the first argument as a command and hands the rest
 * to a handler that parses its own options, writes diagnostics to the error stream and returns an
 * exit status. The Commands table drives the full usage text, per-command help and the check that
 * a command has help. The run, compile and build handlers share ReadFile and IsSourceFile, and the
 * first two get their code through a compile. CodeFileWriter receives a compile's text piece by
 * piece into a temporary file and puts it in the output's place only when commit is called after a
 * clean compile.
 */
#include "cli/Cli.h"

#include "cli/DapCommand.h"
#include "cli/DebugCommand.h"
#include "cli/DisasmCommand.h"
#include "cli/LspCommand.h"
#include "cli/ProfileCommand.h"
#include "cli/SourceInput.h"
#include "standalone/Builder.h"
#include "standalone/HeadlessRun.h"
#include "console/ConsoleWindow.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "library/Devices.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#ifndef ATOV_VERSION
// Used when the build defines no ATOV_VERSION; it only reaches the --version output.
#define ATOV_VERSION "0.0.0"
#endif

namespace atov::cli {

namespace {

// The name is matched exactly by FindCommand; the text is printed verbatim under "Usage:".
struct CommandHelp {
    const char* name;
    const char* text;
};

// The order here is the order of the full usage listing.
const CommandHelp Commands[] = {
    {"run",
     "  atov run FILE.tov|FILE.i2l [--screen OUT.png] [--timeout S]\n"
     "           [--charset auto|utf8|cp437] [-- ARGS...]\n"
     "      Run a program (a source is compiled first) without a window. Device 0\n"
     "      and 1 output goes to standard output; keyboard and line input come\n"
     "      from standard input (Ctrl-Z at its end); a terminal delivers keys one\n"
     "      at a time without echo. --screen saves the final screen (PNG, or the\n"
     "      format OUT's extension names, as atov image chooses it); --timeout\n"
     "      stops the run after S seconds. ARGS are the program's command line.\n"
     "      Only warnings and errors are printed. The program's text is code\n"
     "      page 437: --charset utf8 converts it to and from UTF-8, cp437 passes\n"
     "      the bytes unchanged, auto (the default) converts where standard\n"
     "      input or output is a terminal with a UTF-8 locale.\n"},
    {"compile",
     "  atov compile FILE.tov [-o FILE.i2l] [-I DIR]...\n"
     "      Compile a source file to I2L code text (default: FILE.i2l beside it).\n"
     "      -I adds a folder to search for include files.\n"},
    {"build",
     "  atov build FILE.tov|FILE.i2l [-o PROGRAM] [-I DIR]... [--stub PATH]\n"
     "      Build a stand-alone program: a copy of the runner tovstub32 with the\n"
     "      program's code stored in it (default: FILE without its extension,\n"
     "      beside it). --stub names the runner to copy.\n"},
    {"disasm",
     "  atov disasm FILE.tov|FILE.i2l [--source] [--map] [-I DIR]...\n"
     "      List a program's I2L code (a source is compiled first); --source puts\n"
     "      the source lines before their code, --map prints the code/data map.\n"},
    {"debug",
     "  atov debug FILE.tov -x SCRIPT [--load FILE.dbg] [-I DIR]... [--timeout S]\n"
     "             [-- ARGS...]\n"
     "      Run a program under the debugger, one command a line of SCRIPT:\n"
     "      break [FILE:]LINE [after N] [if EXPR], delete N, clear, breaks, run,\n"
     "      step, next, stepi, nexti, reset, watch TEXT, watchpoint TEXT,\n"
     "      format N WORD..., delwatch N, eval EXPR, save FILE.dbg,\n"
     "      heap ADDRESS String|Integer|Real [indirect]. A breakpoint with\n"
     "      \"if EXPR\" stops only where EXPR is non-zero; its hits count the\n"
     "      passes on which EXPR held, and with \"after N\" it stops from the N-th\n"
     "      hit on. breaks lists #, line, PC, file, condition, hits and hit limit.\n"
     "      watchpoint adds a watch that stops the program after an instruction\n"
     "      changes its value (reported with the old and new value and the line).\n"
     "      Where the program stopped goes to standard error, each watch's\n"
     "      number, text and value (tab-separated) after it. --load FILE.dbg\n"
     "      reads breakpoints, watches and heap entries before the script.\n"},
    {"profile",
     "  atov profile FILE.tov [-o LIST] [-I DIR]... [--timeout S] [-- ARGS...]\n"
     "      Run a program as atov run does while timing each source line. The\n"
     "      list (columns #, Line Number, Time, Time Per Call, Count; times in\n"
     "      microseconds, lines from 1, tab-separated) goes to LIST or to\n"
     "      standard error; --timeout stops the run and lists what was gathered.\n"},
    {"dap",
     "  atov dap\n"
     "      A debug adapter for editors (Debug Adapter Protocol on standard input\n"
     "      and output): launch with \"program\" (a .tov source), \"args\", \"cwd\",\n"
     "      \"stopOnEntry\", \"includeFolders\" and \"stdin\" (a file the program\n"
     "      reads as its input); the program's output comes as output events.\n"},
    {"decls",
     "  atov decls [--prototypes]\n"
     "      Print the intrinsic declarations (ATOVCodes.tov).\n"},
    {"lsp",
     "  atov lsp [-I DIR]...\n"
     "      A language server for editors (Language Server Protocol on standard\n"
     "      input and output): diagnostics as you type, hover, definition,\n"
     "      references, completion, symbols, semantic tokens, signature help.\n"
     "      -I adds a folder to search for include files.\n"},
    {"image",
     "  atov image IN [OUT]\n"
     "      Read an image file as a program's LoadBitmap does and print WIDTH\n"
     "      HEIGHT XPPM YPPM (resolution in pixels per metre). With OUT, write it\n"
     "      as SaveBitmap does, format by OUT's extension (.bmp .png .jpg .tif\n"
     "      .gif .pcx .tga .lbm; others BMP), keeping GeoTIFF tags. A file that\n"
     "      cannot be decoded exits 65.\n"},
};

// Printed after the full usage and after "atov COMMAND --help", but not after "atov help COMMAND",
// which prints only the command's text.
const char* const ExitText =
    "Exit status: 0 success, 64 usage error, 65 compile errors, 66 input cannot be\n"
    "read, 69 a command, or an intrinsic the program calls, that is not available\n"
    "yet, 70 run-time error, 73 output cannot be written, 124 stopped by --timeout,\n"
    "128+N ended by signal N.\n";

std::string UsageText()
{
    std::string text = "Usage:\n";
    for (const CommandHelp& c : Commands)
        text += c.text;
    text += "  atov --help | --version\n"
            "  atov COMMAND --help\n"
            "\n";
    text += ExitText;
    return text;
}

const CommandHelp* FindCommand(const std::string& name)
{
    for (const CommandHelp& c : Commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// True when the arguments (before a "--") ask for help.
bool AsksForHelp(const std::vector<std::string>& args)
{
    // Scanning stops at "--", so in "atov run p.tov -- --help" the --help goes to the program and
    // is not taken as a request for help.
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

// Every usage problem ends here: one line naming the problem, then the full usage, and always
// ExitUsage.
int Usage(std::ostream& err, const std::string& problem)
{
    err << "atov: " << problem << "\n" << UsageText();
    return ExitUsage;
}

// The whole file; false with the system's reason when it cannot be read
// (a folder cannot: reading one is an error, not an empty program).
bool ReadFile(const std::string& path, std::string& text, std::string& problem)
{
    // O_CLOEXEC keeps the descriptor out of any process the runtime starts later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Opening a folder read-only can succeed, so the folder case is caught here and reported as
    // EISDIR; if fstat itself fails the read goes ahead.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        problem = std::strerror(EISDIR);
        return false;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        // A read interrupted by a signal is retried; any other error closes the file and fails
        // with that error's text.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            problem = std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // The caller's text is replaced only on success, so a failed read leaves it as it was.
    text = std::move(data);
    return true;
}

// Obtains the code text and image of a program file (compiling a source:
// then `map` receives the compile's code map).
int LoadProgramText(const std::string& file, std::string& code, ProgramImage& image, bool& compiled,
                    std::optional<CodeMap>& map, std::ostream& err)
{
    compiled = false;
    if (IsSourceFile(file)) {
        // The file is read first only so an unreadable source is reported with the system's reason
        // and ExitNoInput; its contents are dropped and the compiler reads it itself.
        std::string dummy, problem;
        if (!ReadFile(file, dummy, problem)) {
            err << "atov: cannot read " << file << ": " << problem << "\n";
            return ExitNoInput;
        }
        CompiledProgram r = CompileSourceFile(file, {});
        // Availability of the compiler is checked before readability, so an unavailable compiler
        // reports ExitUnavailable even for a file it could not read.
        if (!r.compilerAvailable) {
            err << "atov: compiling sources is not available yet\n";
            return ExitUnavailable;
        }
        if (!r.readable) {
            err << "atov: cannot read " << file << "\n";
            return ExitNoInput;
        }
        // A program that compiles runs quietly: its warnings are listed, the
        // summary is not.
        if (const int rc = ListCompileMessages(r, err); rc != ExitOk)
            return rc;
        code = std::move(r.code);
        image = std::move(r.image);
        // Only a compiled source sets the map and compiled; for a code file both stay as set on
        // entry (compiled false), and code holds the raw file.
        map = std::move(r.map);
        compiled = true;
        return ExitOk;
    }
    std::string problem;
    if (!ReadFile(file, code, problem)) {
        err << "atov: cannot read " << file << ": " << problem << "\n";
        return ExitNoInput;
    }
    return ExitOk;
}

int RunCommand(const std::vector<std::string>& args, std::ostream& err)
{
    Machine M; // the program's machine
    ProgramCommandLine line;
    // Options listed here take a value; the parser also separates the file, --timeout and the
    // program's arguments after "--".
    if (const std::string problem = ParseProgramCommandLine(args, {"--screen", "--timeout", "--charset"}, line);
        !problem.empty())
        return Usage(err, problem);
    const std::string file = line.file, screen = line.values["--screen"];
    standalone::TTerminalCharset charset = standalone::TTerminalCharset::Auto;
    // The charset is parsed only when given, so without --charset it stays Auto.
    if (line.values.count("--charset") && !standalone::ParseCharset(line.values["--charset"], charset))
        return Usage(err, "--charset needs auto, utf8 or cp437");
    const std::vector<std::string> programArgs = line.programArgs;
    const std::optional<double> timeout = line.timeout;
    if (file.empty())
        return Usage(err, "run needs a program file");

    std::string code;
    ProgramImage image;
    bool compiled = false;
    std::optional<CodeMap> map; // a compile's only: its tables are large for a start-up
    if (const int rc = LoadProgramText(file, code, image, compiled, map, err); rc != ExitOk)
        return rc;

    // ATOV_ENGINE=reference runs the reference engine, ATOV_ENGINE=threaded
    // the fast engine without native code (for comparisons).
    if (const char* engine = std::getenv("ATOV_ENGINE"); engine && std::string_view(engine) == "reference")
        M.EngineChoice = TEngine::Reference;
    else if (engine && std::string_view(engine) == "threaded")
        M.EngineChoice = TEngine::Threaded;
    standalone::HeadlessOptions options;
    options.name = file;
    // The program's command line starts with the file name itself, followed by the arguments after
    // "--".
    options.commandLine.push_back(file);
    options.commandLine.insert(options.commandLine.end(), programArgs.begin(), programArgs.end());
    options.timeoutSeconds = timeout;
    options.charset = charset;
    options.screenPng = screen;
    // A run-time position can only be given for a compiled source, since only then is there a code
    // map; the lambda refers to RunCommand's locals and must not outlive this call.
    if (compiled) {
        options.position = [&file, &map](std::int32_t lastPC) -> std::optional<std::string> {
            std::string where;
            int line = 0, column = 0;
            if (!SourcePosition(*map, lastPC, file, where, line, column))
                return std::nullopt;
            return where + ":" + std::to_string(line) + ":" + std::to_string(column);
        };
    }
    // A compiled program runs from its image; a code file is read once.
    return compiled ? standalone::RunHeadless(M, image, options, err) : standalone::RunHeadless(M, code, options, err);
}

// The code text of a compile, written while it is made into a file beside
// the output, which takes the output's place once the compile has succeeded:
// a failed compile or write leaves the old output as it was, and a large
// program's text is never held whole. An output that exists and is no
// regular file (a device, a pipe) gets the text at the end, in one piece.
class CodeFileWriter {
public:
    // When stat fails (usually no output yet) the path is kept and the file is later made with
    // mode 0666 less the umask; a non-regular output is written directly at commit.
    explicit CodeFileWriter(const std::string& path) : path_(path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return;
        if (!S_ISREG(st.st_mode)) {
            direct_ = true;
            return;
        }
        // Through a link its target is replaced; the file keeps its mode.
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec)
            path_ = real.string();
        // All permission bits, including setuid, setgid and sticky, are kept so the replacement
        // gets them back through fchmod.
        mode_ = st.st_mode & 07777;
    }
    CodeFileWriter(const CodeFileWriter&) = delete;
    CodeFileWriter& operator=(const CodeFileWriter&) = delete;
    ~CodeFileWriter() { discard(); }

    void write(std::string_view piece)
    {
        // size_ counts every piece offered, even after a failure or in direct mode, so
        // CompileCommand can tell an empty compile from a failed write.
        size_ += piece.size();
        if (direct_) {
            held_.append(piece);
            return;
        }
        // The temporary file is opened lazily on the first piece; after a failure later pieces are
        // ignored and commit returns false.
        if (failed_ || (fd_ < 0 && !open()))
            return;
        // Short writes are continued from where they stopped, EINTR is retried, and a zero or
        // error result marks the writer failed.
        while (!piece.empty()) {
            const ssize_t n = ::write(fd_, piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                return;
            }
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    std::size_t size() const { return size_; }
    // Puts the text in the output's place; false when it could not be written.
    bool commit()
    {
        // A device or pipe is opened only now, truncated, and given the whole held text.
        if (direct_) {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out << held_;
            out.close();
            return static_cast<bool>(out);
        }
        if (fd_ < 0 && !failed_)
            open();  // an empty text still makes a file
        if (failed_ || fd_ < 0)
            return false;
        // A failed close can report a delayed write error, so it counts as a failed commit; the
        // temporary file is then removed by the destructor.
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed)
            return false;
        // The old text goes first: renaming over an existing file makes
        // ext4 start writing the new one out at once, which for a large
        // program takes longer than compiling it. Only a crash between
        // the two calls leaves no output, and the source makes it again.
        ::unlink(path_.c_str());
        // If the rename fails, temp_ is still set, so discard in the destructor removes the
        // temporary file.
        if (::rename(temp_.c_str(), path_.c_str()) != 0)
            return false;
        // Clearing temp_ after success stops discard from unlinking the name, which now belongs to
        // the new output.
        temp_.clear();
        return true;
    }
    // Safe to call more than once: it closes and unlinks only what is still open or named, then
    // clears both.
    void discard()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!temp_.empty())
            ::unlink(temp_.c_str());
        temp_.clear();
    }

private:
    bool open()
    {
        // The name is the output path with ".tmp" and the process number, for example
        // "prog.i2l.tmp4121", so two compiles to the same output from different processes use
        // different files.
        temp_ = path_ + ".tmp" + std::to_string(::getpid());
        const mode_t mode = mode_ ? mode_ : 0666;
        // O_EXCL never reuses an existing file; the only retry is for a leftover of the same name.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && errno == EEXIST) {
            // Left by a process of this number that did not finish.
            ::unlink(temp_.c_str());
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        }
        if (fd_ < 0) {
            temp_.clear();
            failed_ = true;
            return false;
        }
        // The mode given to open is narrowed by the umask, so fchmod sets the output's old bits
        // exactly.
        if (mode_)
            ::fchmod(fd_, mode_);  // not narrowed by the umask
        return true;
    }
    // path_ is the output (after links are resolved), temp_ the temporary file while one exists,
    // held_ the text kept for a direct output.
    std::string path_, temp_, held_;
    mode_t mode_ = 0;
    int fd_ = -1;
    bool direct_ = false;
    bool failed_ = false;
    std::size_t size_ = 0;
};

int CompileCommand(const std::vector<std::string>& args, std::ostream& err)
{
    std::string file, output;
    std::vector<std::string> includes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // -o and -I both take the next argument; a repeated -o keeps the last value and each -I
        // adds a folder.
        if (a == "-o" || a == "-I") {
            if (i + 1 >= args.size())
                return Usage(err, a + " needs a value");
            (a == "-o" ? output : includes.emplace_back()) = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage(err, "more than one source file");
        }
    }
    if (file.empty())
        return Usage(err, "compile needs a source file");
    if (output.empty())
        output = file.substr(0, file.size() - 4) + ".i2l";
    // The writer exists before the compile because the compiler streams its text into it.
    CodeFileWriter writer(output);
    CompiledProgram r = CompileSourceFileTo(file, includes, [&writer](std::string_view piece) { writer.write(piece); });
    // Readability is checked before availability here, the reverse of LoadProgramText.
    if (!r.readable) {
        // read again only to tell why it cannot be read
        std::string text, problem;
        if (!ReadFile(file, text, problem))
            err << "atov: cannot read " << file << ": " << problem << "\n";
        else
            err << "atov: cannot read " << file << "\n";
        return ExitNoInput;
    }
    if (!r.compilerAvailable) {
        err << "atov: compiling sources is not available yet\n";
        return ExitUnavailable;
    }
    for (const std::string& m : r.messages)
        err << m << "\n";
    // Errors or an empty text leave the writer uncommitted; its destructor removes the temporary
    // file and the old output stays untouched.
    if (r.errors > 0 || writer.size() == 0)
        return ExitCompileErrors;
    if (!writer.commit()) {
        err << "atov: cannot write " << output << "\n";
        return ExitCantCreate;
    }
    return ExitOk;
}

int BuildCommand(const std::vector<std::string>& args, std::ostream& err)
{
    std::string file, output, stub;
    std::vector<std::string> includes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each of these options consumes the following argument as its value.
        if (a == "-o" || a == "-I" || a == "--stub") {
            if (i + 1 >= args.size())
                return Usage(err, a + " needs a value");
            const std::string& v = args[++i];
            if (a == "-o")
                output = v;
            else if (a == "-I")
                includes.push_back(v);
            else
                stub = v;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage(err, "more than one program file");
        }
    }
    if (file.empty())
        return Usage(err, "build needs a program file");
    // Without -o the target is derived from the file name; when that fails the user is asked to
    // give -o.
    if (output.empty()) {
        std::string problem;
        if (!standalone::TargetForSource(file, output, problem)) {
            err << "atov: " << problem << " (use -o)\n";
            return ExitUsage;
        }
    }
    {
        std::error_code ec;
        // If the output does not exist yet, equivalent sets ec and returns false, so the build
        // goes ahead.
        if (std::filesystem::equivalent(file, output, ec)) {
            err << "atov: The program would replace its source file: " << output << "\n";
            return ExitUsage;
        }
    }
    std::string code;
    // Unlike run, build passes the -I folders to the compile.
    if (IsSourceFile(file)) {
        std::string text, problem;
        if (!ReadFile(file, text, problem)) {
            err << "atov: cannot read " << file << ": " << problem << "\n";
            return ExitNoInput;
        }
        CompiledProgram r = CompileSourceFile(file, includes);
        if (!r.readable) {
            err << "atov: cannot read " << file << "\n";
            return ExitNoInput;
        }
        for (const std::string& m : r.messages)
            err << m << "\n";
        if (r.errors > 0 || r.code.empty())
            return ExitCompileErrors;
        code = std::move(r.code);
    } else {
        std::string problem;
        if (!ReadFile(file, code, problem)) {
            err << "atov: cannot read " << file << ": " << problem << "\n";
            return ExitNoInput;
        }
    }
    std::string problem;
    // The problem text carries the path or reason for the two failure cases.
    switch (standalone::BuildProgram(code, output, stub, problem)) {
    case standalone::irOk:
        return ExitOk;
    case standalone::irStubUnreadable:
        err << "atov: " << problem << "\n";
        return ExitNoInput;
    case standalone::irTargetUnwritable:
        err << "atov: cannot write " << problem << "\n";
        return ExitCantCreate;
    }
    // Reached for a result the switch does not list.
    return ExitCantCreate;
}

int DeclsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    bool proto = false;
    for (const std::string& a : args) {
        if (a == "--prototypes")
            proto = true;
        else
            return Usage(err, "unknown argument " + a);
    }
    // The declarations are followed by CRLF and flushed so a pipe reader gets them at once.
    out << GetCodeDeclaration(proto) << "\r\n";
    out.flush();
    return ExitOk;
}

} // namespace

// args excludes the program's own name: args[0] is the command and the rest go unchanged to its
// handler.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return Usage(err, "no command given");
    const std::string& cmd = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        // "atov help X" with exactly one extra argument prints only X's help; with none or
        // several, the full usage is printed.
        if (rest.size() == 1) {
            if (const CommandHelp* c = FindCommand(rest[0])) {
                out << "Usage:\n" << c->text;
                return ExitOk;
            }
            return Usage(err, "unknown command " + rest[0]);
        }
        out << UsageText();
        return ExitOk;
    }
    if (cmd == "--version") {
        out << "atov " << ATOV_VERSION << "\n";
        return ExitOk;
    }
    // Help is answered before dispatch, so "atov run --help" never parses run's options; a command
    // absent from the table is not checked for help here.
    if (const CommandHelp* c = FindCommand(cmd); c && AsksForHelp(rest)) {
        out << "Usage:\n" << c->text << "\n" << ExitText;
        return ExitOk;
    }
    if (cmd == "run")
        return RunCommand(rest, err);
    if (cmd == "compile")
        return CompileCommand(rest, err);
    if (cmd == "decls")
        return DeclsCommand(rest, out, err);
    if (cmd == "build")
        return BuildCommand(rest, err);
    if (cmd == "image")
        return ImageCommand(rest, out, err);
    if (cmd == "disasm")
        return DisasmCommand(rest, out, err);
    if (cmd == "debug")
        return DebugCommand(rest, err);
    if (cmd == "profile")
        return ProfileCommand(rest, err);
    if (cmd == "dap")
        return DapCommand(rest, err);
    if (cmd == "lsp")
        return LspCommand(rest, err);
    // Any unmatched command, including an option such as -v, ends as a usage error.
    return Usage(err, "unknown command " + cmd);
}

} // namespace atov::cli
