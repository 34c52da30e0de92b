#pragma once
// The main window's side of the compiler's inspection windows: each is made
// once, as a child of the main window, and opened by its command.
#include "program/ProgramImage.h"

#include <string>

namespace atov::ide {

struct IdeContext;
class IdeEditor;

void ShowDisassemblyWindow(IdeContext& w);
void ShowCompilerDumps(IdeContext& w);
void ShowIntrinsicState(IdeContext& w);
void ShowCodeGenerator(IdeContext& w);
void ShowInternalConstants(IdeContext& w);
// The intrinsic pick list at the editor's cursor, starting with its selection.
void ShowIntrinsicPickList(IdeContext& w, IdeEditor* editor);
// Compile/Run hands each run's code text to the "I2L" page.
void NoteRunCode(IdeContext& w, const ProgramImage& code);

} // namespace atov::ide
