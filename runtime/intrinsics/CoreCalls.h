#pragma once
// TRANSITIONAL - removed when the run-time core's redirection and run
// control take the machine they act on. Until then the library calls them
// in that form here, and they act on the default machine.
#include <cstdint>
#include <string_view>

#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"

namespace atov {

inline bool GetRedirectInput(Machine&, std::uint8_t& C) { return GetRedirectInput(C); }
inline bool RedirectOutput(Machine&, std::uint8_t C) { return RedirectOutput(C); }
inline bool RedirectString(Machine&, std::string_view S) { return RedirectString(S); }
inline bool RedirectString(Machine&, std::string_view S, char Tail) { return RedirectString(S, Tail); }
inline void ResetRedirection(Machine&) { ResetRedirection(); }
inline void FlushRedirection(Machine&) { FlushRedirection(); }
inline void RestartInterpreter(Machine&, TConsoleWindow* Console) { RestartInterpreter(Console); }

} // namespace atov
