#pragma once
// The compiler and the program machine as the main window uses them: the
// engine owns the machine its programs run on and hands it to the windows
// that inspect it (Debug Console, Profiler, Stack Dump, the 3D viewer), and
// keeps the code map of its last compile for the same windows.
#include "compiler/CodeMap.h"
#include "ide/main/model/IdeMessages.h"
#include "ide/main/model/IdeSettings.h"
#include "program/ProgramImage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace atov {
class Machine;
}

namespace atov::ide {

class ConsoleHost;

struct InternalIncludeText {
    std::string FileStr;
    std::string Title;
};

class IdeEngine {
public:
    using Handler = std::function<bool(const TMessageInfo&)>; // returns "continue"
    virtual ~IdeEngine() = default;

    // The library list used to find include files.
    virtual void setLibrary(const std::vector<TLibEntry>&) {}
    // The command line programs see (entry 0 the program path).
    virtual void setCommandLine(std::vector<std::string>) {}
    // False when the compiler or the run-time is not built into this program.
    virtual bool available() const = 0;
    // The machine programs run on; it lives as long as the engine.
    virtual Machine& machine() = 0;
    // Compiles `source` ("Main") after the internal includes; relative include
    // names are looked for in `baseFolder`, then in the library's folders.
    // Returns the error count; `image` is the program (empty on errors).
    virtual int compile(const std::string& source, const std::string& baseFolder,
                        const std::vector<InternalIncludeText>& includes, ProgramImage& image,
                        const Handler& handler) = 0;
    // Compiler events of the next compiles (with the procedure's name and the
    // compile's code map so far); an empty function stops them.
    virtual void setCompileEvents(TCompileEvent) {}
    // Loads the program into a scratch store; false with the loader's message.
    virtual bool tryLoad(const ProgramImage& image, std::string& error) = 0;
    // Runs the program on the console until it ends. A run-time error leaves
    // by an exception; a stop request returns normally or throws StopRequest.
    virtual void run(const ProgramImage& image, ConsoleHost& console) = 0;
    virtual void kill() = 0;
    virtual void setPause(bool on) = 0;
    // Source position of the last executed instruction of the last run.
    virtual bool lastRunPosition(TSourceInfo& where) = 0;
    // The instructions executed so far (wraps); 0 when unknown.
    virtual std::uint32_t instructionCount() const = 0;
    // What a name denotes at a 0-based row of a source of the last compile
    // ("Main" or the include's file name), from the symbol dump and the code
    // map. A variable wins over a procedure.
    struct SymbolInfo {
        bool isVariable = false;
        std::string name;
        int symType = 0;
        TSourceInfo where; // the declaration
    };
    virtual bool lookupSymbol(const std::string& file, int row, const std::string& word, SymbolInfo& out) = 0;

    // The code map of the last compile (empty before the first). It stays at
    // one address for the engine's life, so the debugger, hints and
    // inspection windows keep a reference and read each new compile's map.
    const CodeMap& codeMap() const { return map_; }

protected:
    CodeMap map_;
};

std::unique_ptr<IdeEngine> createIdeEngine();

} // namespace atov::ide
