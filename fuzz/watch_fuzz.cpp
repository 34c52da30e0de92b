// Fuzz target: watch texts and formats on a program stopped by the debugger.
// The first byte picks the stop; each further line is a watch text, with
// format words after a "|" ("A(I)|hex dims=2,3"). Every look-up, value,
// record display, expression and Modify preparation must stay inside the
// program's memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "compiler/CodeMap.h"
#include "compiler/Compilation.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugSession.h"
#include "debugger/Expressions.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/VariableLookup.h"
#include "debugger/Watches.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventPump.h"
#include "debugger/VariableLookup.h"
#include "runtime/Machine.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

namespace {

using atov::fuzz::BudgetPump;

// Declares each kind of variable a watch can name: records nested in records, arrays of one to
// three dimensions, a seg array, constants, and a procedure with a parameter and a local. The
// trailing comments number the rows from 0, one statement group per row.
const char* const kProgram =
    "type Point = record int X, Y; end;\r\n"                       // 0
    "type Box = record Point A, B; char Name; real W; end;\r\n"     // 1
    "int A(2,3), K, I, J, Cube(2,2,2);\r\n"                         // 2
    "char S, Word(5);\r\n"                                          // 3
    "real R, M(2,2);\r\n"                                           // 4
    "Point P, Path(3);\r\n"                                         // 5
    "Box Bx(2);\r\n"                                                // 6
    "seg int G(2);\r\n"                                             // 7
    "define Max = 10, Half = 2.5;\r\n"                              // 8
    "proc Inner(N);\r\n"                                            // 9
    "int N, V;\r\n"                                                 // 10
    "begin\r\n"                                                     // 11
    "V:= N * 2;\r\n"                                                // 12
    "V:= V;\r\n"                                                    // 13
    "end;\r\n"                                                      // 14
    "begin\r\n"                                                     // 15
    "for I:= 0 to 1 do for J:= 0 to 2 do A(I,J):= I*3+J+1;\r\n"     // 16
    "K:= 7; R:= 2.5; S:= \"Hello\"; P.X:= 1; P.Y:= 2;\r\n"          // 17
    "Path(1).X:= 3; Bx(1).B.Y:= 9; Bx(0).Name:= \"Box\";\r\n"       // 18
    "M(1,1):= 1E300; Word(0):= ^W;\r\n"                             // 19
    "Inner(K);\r\n"                                                 // 20
    "K:= K;\r\n"                                                    // 21
    "end\r\n";                                                      // 22

// Picked by data[0] % 4. The 0 entry sets no breakpoint and leaves the session where Open put it;
// for example, a first byte of 0x06 picks 21.
const int kStops[] = {0, 13, 21, 17};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    // data[0] is read below, so an empty input must stop here; inputs over 8192 bytes are skipped
    // as well.
    if (size == 0 || size > 8192) return 0;
    // These statics live across inputs: the pump, the console and the intrinsic hooks, which the
    // comma expression installs once on first entry.
    static BudgetPump pump;
    static ScopedPump scoped(pump);
    static TConsoleWindow console;
    static bool hooks = (InstallIntrinsicHooks(), true);
    (void)hooks;
    // Compiled once for all inputs. A failure aborts because every later step needs the image and
    // its code map.
    static const Compilation compiled = [] {
        CompileRequest request;
        request.Source = kProgram;
        request.InternalIncludes = {{GetCodeDeclaration(true), CodeDeclarationTitle}};
        Compilation c = Compile(std::move(request));
        if (c.Errors != 0) std::abort();
        return c;
    }();
    const ProgramImage& code = compiled.Image;
    const CodeMap& map = compiled.Map;

    // The static pump's budget is reset to 40 on each input, so one input's use does not carry
    // over to the next.
    pump.left = 40;
    // A new Machine and session for each input keep program state from leaking between inputs.
    Machine M;
    TRuntimeMachine machine(M, &console);
    const TWatchTarget target{&machine, &map};
    TDebugSession session(machine);
    LinkCodeMap(session, map);
    std::string error;
    if (!session.Open(code, error)) std::abort();
    const int stop = kStops[data[0] % 4];
    if (stop > 0) {
        session.Breaks().AddAtRow("Main", stop);
        session.Run();
    }
    const std::int32_t line = (data[0] & 0x80) ? (data[0] >> 2) % 24 : session.SourceInfo.Line + 1;

    WatchArray watches;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::string text;
    int n = 0;
    // The bytes after the first one split at '\n' into watch texts, and only the first 16 are
    // used.
    while (std::getline(in, text) && ++n <= 16) {
        std::string words;
        if (const std::size_t bar = text.find('|'); bar != std::string::npos) {
            words = text.substr(bar + 1);
            text.resize(bar);
        }
        // The returned index w selects this watch for the format, value and Modify steps below.
        const int w = SetWatchItem(target, watches, text, "Main", line);
        std::istringstream ws(words);
        std::vector<std::string> list;
        for (std::string word; ws >> word;) list.push_back(word);
        if (!list.empty()) ApplyFormatWords(watches[static_cast<std::size_t>(w)], list, error);
        const std::string value = GetWatchValue(target, watches[static_cast<std::size_t>(w)], data[0] & 7);
        if (value.empty() && !text.empty() && text.find('(') == std::string::npos) {
            // Only whole arrays with a zero dimension show nothing.
        }
        // The same text is also passed through record display, expression evaluation and
        // identifier splitting. Their results are discarded, and only a fault matters.
        GetStructStr(target, text, "Main", line);
        EvaluateExpression(target, text, "Main", line);
        // The split position runs from 0 to the text length; for "A(I)" with a first byte of 0x85
        // it is 133 % 5 = 3.
        GetIdentAndSubsRL(text, static_cast<int>(data[0]) % (static_cast<int>(text.size()) + 1));
        TVariableInfo info;
        if (LookupVariable(target, text, "Main", line, info) == lrFound) {
            std::int64_t address = 0;
            std::int32_t segment = -1;
            GetVariableAddress(info, address, &segment);
            // The watch's own format is used only when one was set by format words; otherwise the
            // variable's default format is used.
            PrepareModify(info, watches[static_cast<std::size_t>(w)].CustomFormat
                                    ? watches[static_cast<std::size_t>(w)].UserFormat
                                    : info.DefFormat);
        }
    }
    // After all lines are read, the whole watch list and the variables in scope are rendered once
    // more against the same stop.
    CopyValuesText(target, watches);
    ShowVarsInScope(target);
    session.Close();
    return 0;
}
