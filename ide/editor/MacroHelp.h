#pragma once
// The help page "Editor macros": the command language, counts and keys.
#include <string>

namespace atov {

// The page as HTML. `windowKeys`: the editor sits in the IDE window, which
// keeps F1, F9 and Ctrl+F2 for itself (the editor then uses their shifted twins).
std::string MacroHelpHtml(bool windowKeys);

} // namespace atov
