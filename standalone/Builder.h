#pragma once
// Building stand-alone programs: where the runner is, what the built program
// is called, and writing it.
#include "standalone/Payload.h"

#include <functional>
#include <string>
#include <vector>

namespace atov::standalone {

// The runner's file name.
extern const char StubName[];

// The folders searched for the runner, in order: beside the running program,
// the build tree's output folder, the install folder.
std::vector<std::string> StubSearchPath();

// Finds the runner: `explicitPath` when given (it must exist), else the first
// of StubSearchPath() that holds it. On failure `error` says
// "Cannot find the stand-alone runner tovstub32 (looked in: ...)".
bool FindStub(const std::string& explicitPath, std::string& stub, std::string& error);

// The program a source builds: its name without the extension, in its
// folder; an unsaved source (empty name) builds "Test" in Folder (the
// process's folder when none is given). A source without an extension is
// refused ("The program would replace its source file: NAME").
bool TargetForSource(const std::string& source, std::string& target, std::string& error,
                     const std::string& Folder = {});

// Finds the runner (see FindStub) and writes `target` from it with `code`.
// The result of InjectCode, or irStubUnreadable when there is no runner or
// the file found is none (see CheckRunner).
TInjectResult BuildProgram(const std::string& code, const std::string& target, const std::string& explicitStub,
                           std::string& error);

// Starts a built program as a process of its own (detached: it outlives its
// builder and is never waited for), with standard input and output on
// /dev/null, so that its output shows in its window. False with the system's
// reason when it could not be started.
bool StartDetached(const std::string& program, std::string& error);

// What the IDE's builder calls to start the program it built; StartDetached
// unless a test replaces it.
using TProgramLauncher = std::function<bool(const std::string& program, std::string& error)>;
TProgramLauncher& ProgramLauncher();

} // namespace atov::standalone
