#pragma once
// Compilations as values: a request (the text or file, where includes are
// looked for, the internal includes and options) gives a Compilation (the
// program image, its code map and symbols, the messages). Each call compiles with a
// compiler object of its own, so calls may run in several threads at once.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "program/ProgramImage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace atov {

struct CompileRequest {
    std::string Source; // the main text (named "Main"), when File is empty
    std::string File;   // else the file read as the main text
    // Relative include names are looked for here first: the folder of File
    // when left empty. Never the process's working directory.
    std::string BaseFolder;
    // Then in these folders, in order, and in the enabled path entries of
    // Libraries (the IDE's library list).
    std::vector<std::string> IncludeFolders;
    std::vector<TLibEntry> Libraries;
    // Texts compiled before the main text, as if included.
    std::vector<TInternalInclude> InternalIncludes;
    // Warnings with these numbers are neither kept nor handed to Handler.
    std::vector<int> HiddenWarnings;
    // Optional: every message as it is made (answer stop to stop the compile).
    TMessageHandler Handler;
    TCompileEvent Event;
    // Optional: when it becomes true the compile stops soon (Stopped is set);
    // a newer edit cancels an older compile of the same text this way.
    const std::atomic<bool>* Cancel = nullptr;
    // A compile stopped early (the end of the text inside a block, too many
    // errors, Cancel) still puts the scopes it was in into the symbol dump,
    // with what they declared so far (an editor completes names from it).
    bool SymbolsOnStop = false;
    // Optional: the code text handed here in pieces while it is made, about
    // CodePart bytes of code at a time (the Compilation's Image then stays
    // empty), so that a large program's code is never held whole. Pieces go
    // out before the compile is known to succeed: keep them only when Errors
    // is 0.
    TCodeSink CodeSink;
    std::size_t CodePart = 64 * 1024;
    // false: the code map's line maps and symbol dump are left empty (code
    // that goes only to a file: no debugger, profiler or listing reads them).
    bool Maps = true;
};

struct Compilation {
    bool Readable = true;   // false: File could not be read (nothing compiled)
    std::int32_t Errors = 0; // >= 1 on errors or when stopped
    bool Stopped = false;   // stopped before the end of the text
    // The compiled program; empty on errors (and when its text went to the
    // request's CodeSink). Its I2L code text, when one is wanted:
    // ToI2LText(Image), or WriteI2LText in pieces.
    ProgramImage Image;
    CodeMap Map;            // sources and line maps, symbols, user types
    std::vector<TMessageInfo> Messages; // errors, warnings and information lines, in order
};

Compilation Compile(CompileRequest Request);

} // namespace atov
