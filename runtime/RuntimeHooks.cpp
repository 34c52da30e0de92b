/*
 * Stores the hooks that runtimeLibraryHooks() returns to every caller.
 */
#include "runtime/RuntimeHooks.h"

namespace atov {

void setRuntimeLibraryHooks(RuntimeLibraryHooks hooks) { detail::runtimeLibraryHooksStorage() = std::move(hooks); }

} // namespace atov
