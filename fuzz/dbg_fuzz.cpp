// Fuzz target: the debug info file reader on arbitrary bytes.
//
// Reading ends with the lists or an error; a document that loads is saved
// and loaded again to the same lists.
#include "debugger/DebugInfoFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace atov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TDebugInfo first;
    std::string error;
    if (!ParseDebugInfo(text, first, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const TWatchInfo& w : first.Watches)
        if (w.UserFormat.DisplayDims.size() > MaxDisplayDims) std::abort();
    const std::string saved = DebugInfoText(first.Watches, first.Breaks, first.Heap);
    TDebugInfo second;
    if (!ParseDebugInfo(saved, second, error)) std::abort();
    // A saved file always holds all three lists.
    if (second.Watches != first.Watches || second.Breaks != first.Breaks || second.Heap != first.Heap) std::abort();
    return 0;
}
