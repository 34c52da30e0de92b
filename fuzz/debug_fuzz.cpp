// Fuzz target: atov debug scripts on fixed programs, under an instruction
// budget. The first byte picks the program; the rest is the script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "compiler/CodeMap.h"
#include "compiler/Compilation.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugScript.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventPump.h"
#include "runtime/Machine.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

namespace {

using atov::fuzz::BudgetPump;

// Asks every loop to stop once its budget of pumps is spent.
const char* const kPrograms[] = {
    "int Total;\r\nproc Add(N);\r\nint N;\r\nbegin\r\nTotal:= Total + N;\r\nend;\r\n"
    "begin\r\nTotal:= 0;\r\nAdd(3);\r\nAdd(4);\r\nIntOut(0, Total);\r\nend\r\n",
    "int R, I;\r\nfunc Fact(N);\r\nint N;\r\nreturn if N <= 1 then 1 else N * Fact(N - 1);\r\n"
    "begin\r\nR:= Fact(6);\r\nfor I:= 1, 3 do R:= R / (I - 2);\r\nloop [I:= I + 1]\r\nend\r\n",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    // Empty input has no byte to pick a program.
    if (size == 0) return 0;
    const std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<TDebugCommand> commands;
    std::string error;
    // Scripts that fail to parse are skipped without any check.
    if (!ParseDebugScript(script, "fuzz.dbg", commands, error)) return 0;
    // Scripts never write files here.
    std::erase_if(commands, [](const TDebugCommand& c) { return c.Kind == TDebugCommandKind::Save; });
    // Caps the script so each input stays short.
    if (commands.size() > 64) commands.resize(64);

    // These are set up once per process and shared by every input; only the pump's budget is reset
    // per input.
    static BudgetPump pump;
    static ScopedPump scoped(pump);
    static TConsoleWindow console;
    static bool hooks = (InstallIntrinsicHooks(), true);
    (void)hooks;
    CompileRequest request;
    // An even first byte picks the first program, an odd one the second.
    request.Source = kPrograms[data[0] % 2];
    request.InternalIncludes = {{GetCodeDeclaration(true), CodeDeclarationTitle}};
    const Compilation compiled = Compile(std::move(request));
    // Both fixed programs must always compile with no errors.
    if (compiled.Errors != 0) std::abort();
    const ProgramImage& code = compiled.Image;

    // Needed because the pump is static: it starts at 0, which already asks to stop, and each run
    // spends it.
    pump.left = 40;
    Machine M;
    TRuntimeMachine machine(M, &console);
    TDebugSession session(machine);
    LinkCodeMap(session, compiled.Map);
    if (!session.Open(code, error)) std::abort();
    std::ostringstream report;
    // The resolver maps "prog.tov" to "Main" and every other name to an empty string.
    TDebugScriptContext context{"fuzz.dbg", "prog.tov", [](const std::string& w) {
                                    return w == "prog.tov" ? std::string("Main") : std::string();
                                }};
    RunDebugScript(commands, session, report, context);
    // Whatever the script did, the budget or the script must have ended the run by now.
    if (session.Running()) std::abort();
    session.Close();
    return 0;
}
