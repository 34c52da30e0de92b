#pragma once
// The loader: a compiled program's image, or its I2L code text, into a
// machine's program image (program/ProgramImage.h holds the image and the
// text's form).
#include <cstddef>
#include <string_view>

#include "program/ProgramImage.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Machine.h"

namespace atov {

// Loads Image into Prog (replacing what was there): a copy of its byte runs
// and its fix-ups, no text read. False, with Prog empty and not loaded, when
// the image is empty. An image whose code would not load raises
// FatalRunError as its text would ("Loader: Address Out Of Range: $........"
// also for code beyond the machine's MaxLoadSize, "Loader: The program code
// is incomplete ..." without an end mark). Also clears the machine's
// ReRunFlag, CloseOnTerminate and LastPC.
bool LoadImage(Machine& M, const ProgramImage& Image, TI2LProgram& Prog);

// The same from I2L code text (read as ParseI2LText reads it, with the
// machine's MaxLoadSize): false when Source is empty; a malformed text
// raises FatalRunError ("Loader: Bad Character: $3F",
// "Loader: Bad Hex Byte: $..", and the errors above), its first fault first.
bool LoadI2LCode(Machine& M, std::string_view Source, TI2LProgram& Prog);

} // namespace atov
