// Every program that the compiler's tests compile without errors is also run
// on the reference and on the fast engine, and the two must agree; and its
// code text must be the one the compiler wrote for the same source before
// (the digests in CompiledTextDigests.txt). The compiler's test files are
// built into this binary; this file adds the hook.
#include "cli/tests/EngineCompare.h"
#include "compiler/tests/CompileHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

std::uint64_t fnv1a(std::string_view s)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Source digest -> the digests (with lengths) of the code texts compiled from
// it (one source may be compiled with different includes).
using DigestTable = std::map<std::uint64_t, std::set<std::pair<std::uint64_t, std::size_t>>>;

const std::string kDigestFile = std::string(ATOV_SOURCE_DIR) + "/cli/tests/CompiledTextDigests.txt";

DigestTable readDigests()
{
    DigestTable t;
    std::ifstream in(kDigestFile);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long src = 0, text = 0;
        std::size_t size = 0;
        if (std::sscanf(line.c_str(), "%llx %llx %zu", &src, &text, &size) == 3) t[src].insert({text, size});
    }
    return t;
}

class CompiledProgramsOnBothEngines : public ::testing::Environment {
public:
    void SetUp() override
    {
        comparer_ = std::make_unique<atov::test::EngineComparer>();
        digests_ = readDigests();
        // ATOV_RECORD_TEXT_DIGESTS=FILE appends every program's digests to
        // FILE instead of checking them (to make the table anew when the
        // compiler's output is meant to change).
        const char* record = std::getenv("ATOV_RECORD_TEXT_DIGESTS");
        record_ = record ? record : "";
        atov::testing::CompiledProgramSink() = [this](const std::string& src, const std::string& code) {
            // Runs inside the test that compiled the program: a difference
            // fails that test, named by its source.
            checkText(src, code);
            comparer_->compare(src.substr(0, 200), code);
        };
    }
    void TearDown() override
    {
        atov::testing::CompiledProgramSink() = nullptr;
        comparer_.reset();
    }

private:
    void checkText(const std::string& src, const std::string& code)
    {
        const std::uint64_t s = fnv1a(src);
        const std::pair<std::uint64_t, std::size_t> t{fnv1a(code), code.size()};
        if (!record_.empty()) {
            std::FILE* f = std::fopen(record_.c_str(), "a");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "%016llx %016llx %zu\n", static_cast<unsigned long long>(s),
                         static_cast<unsigned long long>(t.first), t.second);
            std::fclose(f);
            return;
        }
        const auto known = digests_.find(s);
        if (known != digests_.end()) {
            EXPECT_TRUE(known->second.count(t)) << "the code text changed for:\n" << src.substr(0, 200);
        }
    }

    std::unique_ptr<atov::test::EngineComparer> comparer_;
    DigestTable digests_;
    std::string record_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CompiledProgramsOnBothEngines);

} // namespace
