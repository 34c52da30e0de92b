#include "platform/DeferredLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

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
    static constexpr char names[] = "atov_no_such_function\0";
    static constexpr std::uint32_t offsets[] = {0};
    void* slots[1] = {};
    DeferredLibrary missing{"libatov-none.so.0", names, offsets, 1, slots, {nullptr}};
    EXPECT_EXIT(atov_deferred_resolve(&missing, 0), testing::ExitedWithCode(127),
                "error while loading shared libraries: libatov-none.so.0");
    DeferredLibrary libc{"libc.so.6", names, offsets, 1, slots, {nullptr}};
    EXPECT_EXIT(atov_deferred_resolve(&libc, 0), testing::ExitedWithCode(127),
                "symbol lookup error: .*atov_no_such_function");
}
