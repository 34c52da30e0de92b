// Every program that the compiler's tests compile without errors is also run
// on the reference and on the fast engine, and the two must agree; its code
// text must be the one the compiler wrote for the same source before (the
// digests in CompiledTextDigests.txt); and its image must load to the same
// code as its text, which reads back to the same image. The compiler's test
// files are built into this binary; this file adds the hook, and the same
// checks for the sample programs and the compiler's fuzz seeds. Each program
// is also profiled on both engines, with the same counts for every line.
#include "cli/tests/EngineCompare.h"
#include "debugger/tests/ProfileCompare.h"
#include "compiler/CompileFile.h"
#include "compiler/tests/CompileHelpers.h"
#include "library/table/IntrinsicTable.h"
#include "runtime/I2LLoader.h"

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

// The image loads to the code its text loads to, and the text reads back
// to the image.
void checkImageAgainstText(const atov::ProgramImage& image, const std::string& code)
{
    using namespace atov;
    EXPECT_EQ(ToI2LText(image), code);
    Machine m;
    EXPECT_TRUE(ParseI2LText(code, m.MaxLoadSize) == image);
    TI2LProgram fromImage, fromText;
    ASSERT_TRUE(LoadImage(m, image, fromImage));
    ASSERT_TRUE(LoadI2LCode(m, code, fromText));
    EXPECT_EQ(fromImage.Code, fromText.Code);
}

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
        atov::testing::CompiledProgramSink() = [this](const std::string& src, const std::string& code,
                                                      const atov::ProgramImage& image, const atov::CodeMap& map) {
            // Runs inside the test that compiled the program: a difference
            // fails that test, named by its source.
            checkText(src, code);
            checkImageAgainstText(image, code);
            comparer_->compare(src.substr(0, 200), code);
            compareProfiles(src, image, map);
        };
    }
    void TearDown() override
    {
        atov::testing::CompiledProgramSink() = nullptr;
        comparer_.reset();
    }

private:
    // The profiler lists the same pass counts on every engine.
    void compareProfiles(const std::string& src, const atov::ProgramImage& image, const atov::CodeMap& map)
    {
        using namespace atov;
        SCOPED_TRACE("profile of " + src.substr(0, 200));
        Machine& M = comparer_->M;
        SetCommandLine(M, {"prog", ">" + (comparer_->dir / "profile.txt").string(),
                           "<" + (comparer_->dir / "input.txt").string()});
        TConsoleWindow console;
        atov::test::CompareProfiles(M, &console, image, map, [&M] { Lib(M).RandSeed = 12345; });
    }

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

TEST(ProgramImages, SamplesAndSeedsLoadAsTheirTexts)
{
    namespace fs = std::filesystem;
    const fs::path root(ATOV_SOURCE_DIR);
    const std::vector<atov::TInternalInclude> decls{
        atov::TInternalInclude{atov::GetCodeDeclaration(true), atov::CodeDeclarationTitle}};
    int checked = 0;
    for (const fs::path& folder : {root / "examples", root / "fuzz" / "corpus" / "compiler_fuzz", root / "bench" / "lang"})
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().extension() != ".tov")
                continue;
            SCOPED_TRACE(e.path().string());
            const atov::TCompileFileResult r = atov::CompileTOVFile(e.path().string(), {}, decls, {1});
            if (r.errors > 0)
                continue; // seeds may be meant not to compile
            checkImageAgainstText(r.image, r.code);
            ++checked;
        }
    EXPECT_GE(checked, 30);
}

} // namespace
