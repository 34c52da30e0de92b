#pragma once
// The loader of I2L code text: hex byte pairs and the directives
// ';' origin, '*' relocated address, '^' fix-up, '#' external reference,
// '%' label, '$' or Ctrl-Z end; CR and LF are ignored.
#include <cstddef>
#include <string_view>

#include "runtime/I2LDataBlock.h"
#include "runtime/Machine.h"

namespace atov {

// Loads Source into Prog (replacing what was there). False, with Prog empty
// and not loaded, when Source is empty. A malformed text raises FatalRunError
// ("Loader: Bad Character: $3F", "Loader: Bad Hex Byte: $..",
// "Loader: Address Out Of Range: $........" also for code beyond the
// machine's MaxLoadSize, and for a text that stops before its end mark
// "Loader: The program code is incomplete ..."). Also clears the machine's
// ReRunFlag, CloseOnTerminate and LastPC.
bool LoadI2LCode(Machine& M, std::string_view Source, TI2LProgram& Prog);

} // namespace atov
