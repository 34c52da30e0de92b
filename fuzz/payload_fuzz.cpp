// Fuzz target: the program code stored in a stand-alone program, read from
// arbitrary file bytes, then loaded as the runner would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Errors.h"
#include "runtime/I2LLoader.h"
#include "standalone/Payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    using namespace atov::standalone;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const TPayload p = ReadPayload(file);
    std::size_t runner = 0;
    std::string reason;
    const bool sized = RunnerSize(file, runner, reason);
    switch (p.Kind) {
    case pkNone:
        if (!p.Code.empty() || !sized || runner != size)
            std::abort();
        return 0;
    case pkDamaged:
        if (!p.Code.empty() || p.Reason.empty())
            std::abort();
        return 0;
    case pkCode:
        // The code sits right before the trailer, which is made of it.
        if (!sized || runner + p.Code.size() + TrailerSize != size ||
            file.substr(runner, p.Code.size()) != p.Code ||
            file.substr(size - TrailerSize) != MakeTrailer(p.Code))
            std::abort();
        break;
    }
    Machine M;
    M.MaxLoadSize = std::size_t{1} << 20;
    TI2LProgram prog;
    try {
        LoadI2LCode(M, p.Code, prog);
    } catch (const FatalRunError&) {
        if (prog.Loaded)
            std::abort();
    }
    return 0;
}
