#pragma once
// What the main window's tool windows (debugger, profiler, disassembly) share
// when they compile the main text.
#include "compiler/Compiler.h"
#include "ide/main/model/IdeMessages.h"
#include "program/ProgramImage.h"

#include <string>

namespace atov::ide {

class TForm1;

// Compiles the main editor's text (includes found beside the main file), its messages
// going to a fresh message list (an exception's text as an error). Returns the
// number of errors; after an exception 1, with `code` empty. Call
// ShowCompileMessages after it.
int CompileMainText(TForm1& w, ProgramImage& code);

// Shows the messages of the last compile or run: the list refreshed and the
// first one to look at selected, the editor moved to it.
void ShowCompileMessages(TForm1& w);

} // namespace atov::ide
