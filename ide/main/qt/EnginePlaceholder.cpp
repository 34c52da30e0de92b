// Used while the compiler or the run-time is not part of the build: every
// compile reports that plainly instead of pretending to work.
#include "ide/main/qt/IdeEngine.h"

namespace atov::ide {

namespace {
class PlaceholderEngine : public IdeEngine {
public:
    bool available() const override { return false; }
    int compile(const std::string&, const std::vector<InternalIncludeText>&, std::string& code,
                const Handler& handler) override
    {
        code.clear();
        TMessageInfo m;
        m.MessageType = xmError;
        m.Description = "The compiler is not available in this build.";
        m.Info.Filename = "Main";
        if (handler)
            handler(m);
        return 1;
    }
    bool tryLoad(const std::string&, std::string& error) override
    {
        error = "The run-time is not available in this build.";
        return false;
    }
    void run(const std::string&, ConsoleHost&) override {}
    void kill() override {}
    void setPause(bool) override {}
    bool lastRunPosition(TSourceInfo&) override { return false; }
    std::uint32_t instructionCount() const override { return 0; }
    bool lookupSymbol(const std::string&, int, const std::string&, SymbolInfo&) override { return false; }
};
} // namespace

std::unique_ptr<IdeEngine> createIdeEngine() { return std::make_unique<PlaceholderEngine>(); }

} // namespace atov::ide
