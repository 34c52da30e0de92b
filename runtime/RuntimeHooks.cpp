#include "runtime/RuntimeHooks.h"

namespace atov {

namespace {
RuntimeLibraryHooks& hooksStorage()
{
    static RuntimeLibraryHooks h;
    return h;
}
} // namespace

void setRuntimeLibraryHooks(RuntimeLibraryHooks hooks) { hooksStorage() = std::move(hooks); }

const RuntimeLibraryHooks& runtimeLibraryHooks() { return hooksStorage(); }

} // namespace atov
