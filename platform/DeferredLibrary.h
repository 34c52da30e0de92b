#pragma once
// Shared libraries loaded on first use.
//
// Most of what a program can do (sound, image files, TrueType and 3D text,
// the 3D viewer, XML scenes) needs a large library, and some of those pull
// in dozens more. Linked the ordinary way, the dynamic loader maps and
// relocates all of them before main, which made the start of every run cost
// several times the run of a small program. Instead, the build links a stub
// for each function of such a library (cmake/DeferredLibraries.cmake): the
// first call of any of them opens the library (dlopen, as if it had been
// linked) and looks the function up by name; later calls jump straight to
// it. A library that cannot be opened then ends the process with the
// loader's message, as a missing library did at start before.
//
// Where the loss of a library must be a run-time error rather than the end
// of the process (sound), the caller opens it first with LoadSharedLibrary.
// On platforms without the stubs the libraries are linked as usual and
// LoadSharedLibrary finds them loaded.
#include <atomic>
#include <cstdint>
#include <string>

namespace atov {

// A library, as the generated stubs refer to it.
struct DeferredLibrary {
    const char* SoName;         // what dlopen is given
    std::atomic<void*> Handle;  // from dlopen; null until first needed
};

// One function's record beside its stub. The library and the name are kept
// as offsets from the fields themselves, so that the records need no
// relocation at start (and unused stubs, their records and names are
// dropped by the linker's garbage collection).
struct DeferredFunction {
    void* Slot;            // the function; null until first called
    std::int32_t Library;  // the DeferredLibrary, from &Library
    std::int32_t Name;     // the NUL-ended name, from &Name
};

// Opens the library SoName (as the stubs do) unless it is open already.
// False, with the loader's message in Error, when it cannot be opened. An
// empty name stands for a library linked into the program: always there.
bool LoadSharedLibrary(const char* SoName, std::string& Error);

} // namespace atov

// Called by the stubs (through atov_deferred_bind) on a function's first
// call: opens the library if needed, looks the function up, stores it in its
// slot and returns it. Ends the process with a message when either fails.
extern "C" void* atov_deferred_resolve(atov::DeferredFunction* Function);
