#pragma once
// Hooks through which the run-time core calls the intrinsic library and the
// console, which sit above it. The intrinsic library installs them once
// (setRuntimeLibraryHooks); every member may be left empty. The hooks bind
// code, not state: each takes the machine it acts on first.
//
//  initializeLibrary(console)  InitializeInterpreter step 2, after
//                              GlobalInitialize: fill local storage, hex
//                              digits, real format, random seed, console reset,
//                              3D attach, keyboard settings.
//  initializeDevices()         InitializeInterpreter step 3: reset the window
//                              device, empty the key buffer, load device 8.
//  finalizeLibrary()           FinalizeInterpreter: close files, clear
//                              segments, abort waits, restore the console.
//  callIntrinsic(n)            CML n: clear OutputFlag, run intrinsic n with
//                              its arguments on the evaluation stack, pump
//                              after output. With no hook CML raises error 5
//                              "Invalid Intrinsic: " + n.
//  abortConsoleWaits()         KillProgram: make pending keyboard/serial waits
//                              return.
//  resetConsoleView(console)   RunProgram, after a successful load: scroll the
//                              console's view to its top-left corner.
//  directIntrinsic(n)          true when intrinsic n is still the routine its
//                              row of isa/IntrinsicPaths.h describes, so that
//                              native code may run it that way.
//  pointDirect(x, y, c, t)     Point with its arguments in registers, touching
//                              only the screen: 1 when drawn, 0 when declined
//                              (nothing changed; CML runs it instead). May
//                              fill *t (see TPointTarget) for the points after it.
//  outputDirect(n, dev, a, a2) ChOut, CrLf, IntOut, HexOut, RlOut or Text (n)
//                              on device dev with its argument in registers
//                              (CrLf: none; RlOut: the real's low word a and
//                              high word a2),
//                              when that output goes to a redirection stream
//                              with room for it: 1 when written (the machine
//                              left as the intrinsic leaves it), 0 when
//                              declined (nothing changed; CML runs it instead).
#include <cstdint>
#include <functional>

namespace atov {

class Machine;
class TConsoleWindow;

// The screen as native code writes points into it itself, filled by
// pointDirect: while Ready is set, a Point of a colour without any of
// StyleBits changes only the pen position and, when (x, y) lies inside,
// one pixel: Quads[colour & IndexMask] in palette modes, 0xFF000000 | the
// colour's own 0xRRGGBB when IndexMask is 0. The owner clears Ready and
// Seen whenever the machine goes to anything else (an intrinsic's general
// path, leaving native code): the screen may change then. Width is 0
// whenever Ready is (native code tests a point against the size first).
struct TPointTarget {
    std::uint32_t Ready = 0;
    std::uint32_t Seen = 0;       // pointDirect's own: a point went through it since
    std::uint32_t StyleBits = 0;  // colour bits that need pointDirect (line style)
    std::uint32_t IndexMask = 0;  // palette modes: the index bits; 0: direct colour
    std::int32_t Width = 0, Height = 0;
    std::int64_t Stride = 0;                // bytes from one row to the next
    std::uint32_t* Pixels = nullptr;        // row 0, 0xAARRGGBB
    std::int32_t* Pen = nullptr;            // the pen position: X, then Y
    std::uint32_t Quads[256]{};             // the palette as pixels (up to IndexMask)
};

struct RuntimeLibraryHooks {
    std::function<void(Machine&, TConsoleWindow*)> initializeLibrary;
    std::function<void(Machine&)> initializeDevices;
    std::function<void(Machine&)> finalizeLibrary;
    std::function<void(Machine&, int)> callIntrinsic;
    std::function<void(Machine&)> abortConsoleWaits;
    std::function<void(Machine&, TConsoleWindow*)> resetConsoleView;
    std::function<bool(int)> directIntrinsic;
    int (*pointDirect)(Machine* m, std::int32_t x, std::int32_t y, std::int32_t c, TPointTarget* t) = nullptr;
    int (*outputDirect)(Machine* m, std::int32_t n, std::int32_t dev, std::int32_t arg, std::int32_t arg2) = nullptr;
};

namespace detail {
inline RuntimeLibraryHooks& runtimeLibraryHooksStorage()
{
    static RuntimeLibraryHooks h;
    return h;
}
} // namespace detail

// Installs the hooks (replacing all of them); pass {} to remove them.
void setRuntimeLibraryHooks(RuntimeLibraryHooks hooks);
// Inline: every intrinsic call goes through it.
inline const RuntimeLibraryHooks& runtimeLibraryHooks() { return detail::runtimeLibraryHooksStorage(); }

} // namespace atov
