#pragma once
// The main window's side of the compiler's inspection windows: each is made
// once, as a child of the main window, and opened by its command.
#include "program/ProgramImage.h"

#include <string>

namespace atov::ide {

class TForm1;
class IdeEditor;

void ShowDisassemblyWindow(TForm1& w);
void ShowCompilerDumps(TForm1& w);
void ShowIntrinsicState(TForm1& w);
void ShowCodeGenerator(TForm1& w);
void ShowInternalConstants(TForm1& w);
// The intrinsic pick list at the editor's cursor, starting with its selection.
void ShowIntrinsicPickList(TForm1& w, IdeEditor* editor);
// Compile/Run hands each run's code text to the "I2L" page.
void NoteRunCode(TForm1& w, const ProgramImage& code);

} // namespace atov::ide
