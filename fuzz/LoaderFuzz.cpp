// Fuzz target: the I2L loader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Errors.h"
#include "runtime/I2LLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    Machine M;
    M.MaxLoadSize = std::size_t{1} << 20; // a text may not ask for more code than this
    TI2LProgram prog;
    try {
        bool loaded = LoadI2LCode(M, std::string_view(reinterpret_cast<const char*>(data), size), prog);
        if (loaded && (prog.Code.empty() || prog.BaseAddress != 1 || !prog.Loaded))
            std::abort();
        if (!loaded && (size != 0 || prog.Loaded))
            std::abort();
    } catch (const FatalRunError&) {
        if (prog.Loaded)
            std::abort();
    }
    return 0;
}
