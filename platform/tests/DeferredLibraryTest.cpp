#include "platform/DeferredLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cstring>

using namespace atov;

namespace {

bool Loaded(const char* soName) { return ::dlopen(soName, RTLD_LAZY | RTLD_NOLOAD) != nullptr; }

} // namespace

// zlib is linked through its stubs: nothing else in this test loads it.
TEST(DeferredLibrary, OpensTheLibraryOnTheFirstCall)
{
    if (ATOV_DEFER_LIBRARIES) {
        EXPECT_FALSE(Loaded(ATOV_SONAME_ZLIB));
    }
    const auto* check = reinterpret_cast<const Bytef*>("123456789");
    EXPECT_EQ(crc32(0, check, 9), 0xCBF43926u);
    EXPECT_TRUE(Loaded(ATOV_SONAME_ZLIB));
    EXPECT_EQ(crc32(crc32(0, check, 4), check + 4, 5), 0xCBF43926u);
    EXPECT_EQ(adler32(1, check, 9), 0x091E01DEu);
}

TEST(DeferredLibrary, LoadSharedLibraryReportsWhatIsMissing)
{
    std::string error;
    EXPECT_TRUE(LoadSharedLibrary("libc.so.6", error));
    EXPECT_FALSE(LoadSharedLibrary("libatov-none.so.0", error));
    EXPECT_NE(error.find("libatov-none.so.0"), std::string::npos) << error;
}

// A stub that cannot be bound ends the process as the dynamic loader does.
TEST(DeferredLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProcess)
{
    // A record as the generated stubs lay it out: offsets from its fields.
    struct Stub {
        DeferredLibrary Library;
        DeferredFunction Function;
        char Name[24];
    };
    auto bind = [](Stub& s, const char* soName) {
        s.Library.SoName = soName;
        std::strcpy(s.Name, "atov_no_such_function");
        s.Function.Library = static_cast<std::int32_t>(reinterpret_cast<char*>(&s.Library) -
                                                       reinterpret_cast<char*>(&s.Function.Library));
        s.Function.Name =
            static_cast<std::int32_t>(s.Name - reinterpret_cast<char*>(&s.Function.Name));
        return atov_deferred_resolve(&s.Function);
    };
    Stub missing{}, libc{};
    EXPECT_EXIT(bind(missing, "libatov-none.so.0"), testing::ExitedWithCode(127),
                "error while loading shared libraries: libatov-none.so.0");
    EXPECT_EXIT(bind(libc, "libc.so.6"), testing::ExitedWithCode(127), "symbol lookup error: .*atov_no_such_function");
}
