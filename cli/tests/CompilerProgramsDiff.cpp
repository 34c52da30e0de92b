// Every program that the compiler's tests compile without errors is also run
// on the reference and on the fast engine, and the two must agree. The
// compiler's test files are built into this binary; this file adds the hook.
#include "cli/tests/EngineCompare.h"
#include "compiler/tests/CompileHelpers.h"

namespace {

class CompiledProgramsOnBothEngines : public ::testing::Environment {
public:
    void SetUp() override
    {
        comparer_ = std::make_unique<atov::test::EngineComparer>();
        atov::testing::CompiledProgramSink() = [this](const std::string& src, const std::string& code) {
            // Runs inside the test that compiled the program: a difference
            // fails that test, named by its source.
            comparer_->compare(src.substr(0, 200), code);
        };
    }
    void TearDown() override
    {
        atov::testing::CompiledProgramSink() = nullptr;
        comparer_.reset();
    }

private:
    std::unique_ptr<atov::test::EngineComparer> comparer_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CompiledProgramsOnBothEngines);

} // namespace
