// The compiler and the run-time machine behind the main window.
#include "ide/main/qt/ConsoleHost.h"
#include "ide/main/qt/IdeEngine.h"
#include "compiler/Compiler.h"
#include "ide/main/model/IdeText.h"

#include "compiler/CodeMap.h"
#include "compiler/Compilation.h"
#include "platform/Errors.h"
#include "runtime/I2LLoader.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "library/Intrinsics.h"
#include "library/qt/SerialSettingsDialog.h"
#include "scene3d/intrinsics/Intrinsics3D.h"

namespace atov::ide {

namespace {

// Engine backed by the real compiler and machine. It keeps the code map of the last compile and
// the base address of the last load, which the position and symbol queries below combine.
class RealEngine : public IdeEngine {
public:
    // The intrinsic, GUI and 3D intrinsic hooks are installed when the engine is built, before any
    // compile or run can need them.
    RealEngine()
    {
        InstallIntrinsicHooks();
        InstallRuntimeGuiHooks();
        scene3d::Register3DIntrinsics();
    }

    bool available() const override { return true; }

    Machine& machine() override { return machine_; }

    // Replaces the whole library list, copying only the path, enabled flag and type into the
    // compiler's entry type.
    void setLibrary(const std::vector<TLibEntry>& lib) override
    {
        library_.clear();
        for (const auto& e : lib) {
            atov::TLibEntry c;
            c.Path = e.Path;
            c.Info.Enabled = e.Enabled;
            c.Info.LibType = e.LibType;
            library_.push_back(c);
        }
    }

    int compile(const std::string& source, const std::string& baseFolder,
                const std::vector<InternalIncludeText>& includes, ProgramImage& image, const Handler& handler) override
    {
        CompileRequest request;
        request.Source = source;
        request.BaseFolder = baseFolder;
        request.Libraries = library_;
        for (const auto& i : includes)
            request.InternalIncludes.push_back({i.FileStr, i.Title});
        // The compiler continues while the handler returns true; with no handler, every message is
        // accepted and compiling goes on.
        request.Handler = [&](TMessageInfo& m, bool& cont) { cont = handler ? handler(m) : true; };
        request.Event = events_;
        Compilation c = Compile(std::move(request));
        // The image and the code map are overwritten by every compile, including one with errors;
        // the return value is the error count.
        image = std::move(c.Image);
        // The debugger, hints and inspection windows read the last compile.
        map_ = std::move(c.Map);
        return c.Errors;
    }

    void setCompileEvents(TCompileEvent events) override { events_ = std::move(events); }

    // Loads through a scratch program descriptor. base_ changes only when the load succeeds, and a
    // thrown error is returned as text instead of escaping.
    bool tryLoad(const ProgramImage& image, std::string& error) override
    {
        TI2LProgram scratch;
        try {
            if (!LoadImage(machine_, image, scratch)) {
                error = "No code to load.";
                return false;
            }
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        base_ = scratch.BaseAddress;
        return true;
    }

    void run(const ProgramImage& image, ConsoleHost& console) override
    {
        TConsoleWindow* model = console.model();
        if (!model)
            throw FatalRunError("The console is not available in this build.");
        // ran_ is set before the run starts, so lastRunPosition answers even when the program ends
        // with an error.
        ran_ = true;
        machine_.RunFromDOS = false;
        RunProgram(machine_, image, model);
    }

    void setCommandLine(std::vector<std::string> args) override { SetCommandLine(machine_, std::move(args)); }

    void kill() override { KillProgram(machine_); }

    void setPause(bool on) override { machine_.Pause(on); }

    bool lastRunPosition(TSourceInfo& where) override
    {
        // Before any run there is no last PC to report. Otherwise the machine's last PC, taken
        // relative to base_, is mapped through the last compile's code map.
        if (!ran_)
            return false;
        TPCInfo out;
        if (!map_.PCToSourceData(machine_.LastPC, base_, out))
            return false;
        where = out.Info;
        return true;
    }

    std::uint32_t instructionCount() const override { return machine_.LoopCount; }

    bool lookupSymbol(const std::string& file, int row, const std::string& word, SymbolInfo& out) override
    {
        if (word.empty())
            return false;
        // Relative addresses throughout (offset 0): the live image is never read.
        std::int32_t pc = map_.LineNumberToPC(file, row, 0);
        // When the given file name is not found as such, the include whose canonical path equals
        // the requested one is used under its compiled name; the first such include wins.
        if (pc < 0 && file != "Main") {
            // The compiler names an include as its source named it.
            std::string want = CanonicalPath(file);
            for (const TSourceItem& src : map_.SourceArray)
                if (src.Info.SourceType == atov::stInclude && CanonicalPath(src.Info.Filename) == want) {
                    pc = map_.LineNumberToPC(src.Info.Filename, row, 0);
                    break;
                }
        }
        if (pc < 0)
            return false;
        TSymbolItem si;
        TProcItem pi;
        // Variables are tried before procedures, so a variable and a procedure of the same name in
        // scope resolve to the variable.
        if (map_.GetSymbolByName(pc, 0, word, si, pi)) {
            out.isVariable = true;
            out.name = si.Name;
            out.symType = si.SymType;
            out.where = si.SourceInfo;
            return true;
        }
        if (map_.GetProcedureByName(pc, 0, word, pi)) {
            out.isVariable = false;
            out.name = pi.ProcName;
            out.where = pi.SourceInfo;
            return true;
        }
        return false;
    }

private:
    Machine machine_; // the machine programs run on
    // Replaced by the base address of each successful load.
    std::int32_t base_ = 1;
    // Set by the first run and never cleared.
    bool ran_ = false;
    TCompileEvent events_;
    std::vector<atov::TLibEntry> library_;
};

} // namespace

std::unique_ptr<IdeEngine> createIdeEngine() { return std::make_unique<RealEngine>(); }

} // namespace atov::ide
