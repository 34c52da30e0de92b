#pragma once
// How native code calls each intrinsic: the path table. Next to the
// instruction table because it is read the same way: by the native-code
// engine when it compiles a CML, and by the intrinsic library when it says
// which of its routines are still the ones this table describes.
//
//   General   the library's routine through the general hand-over: the
//             machine is written back, the routine runs on it, and native
//             code reloads it afterwards (every intrinsic not listed).
//   inline    forms compiled into the native code, arguments and result in
//             registers; an argument at an error edge is not handled there:
//             native code leaves for the reference step at the CML, which
//             raises the error exactly as the library does.
//   Point     the narrow console path: the arguments go in registers to the
//             library's point routine, which touches only the screen (no
//             machine write-back); it declines what it does not handle, and
//             the general path runs instead. Once the routine has handed out
//             the screen, native code stores plain points itself.
//   Output    the narrow path for console output on devices 0 and 1 going
//             to a redirection stream: the device and the argument go in
//             registers to the library's output routine, which writes into
//             the stream's buffer while it has room; it declines anything
//             else (the screen, other devices, a full buffer, an event round
//             due), and the general path runs instead.
//
// Each row: number, form, the name programs call it by (checked against the
// intrinsic table by the tests), argument items popped, result items pushed
// (a real takes two items).
#include <cstdint>

namespace atov {

enum class TIntrinsicForm : std::uint8_t {
    General,
    IntAbs,   // Abs(int): the word's absolute value (the most negative stays)
    Rem,      // Rem(expr): the remainder of the last integer division
    Float,    // Float(int) -> real
    Fix,      // Fix(real) -> int, rounded to even; outside the word range: error 9
    RealAbs,  // RlAbs(real)
    Sqrt,     // Sqrt(real); below 0 (or NaN): error 10
    Ln,       // Ln(real); at or below 0 (or NaN): error 11
    Log,      // Log(real); at or below 0 (or NaN): error 11
    Math1,    // Sin, Cos, Tan, ASin, ACos: the C library's function, no error
    ATan2,    // ATan2(Y, X); both 0: error 14
    Mod,      // Mod(real, real): the C library's fmod, no error
    Point,    // Point(X, Y, colour): the console's point routine
    Output,   // ChOut, CrLf, IntOut, HexOut, RlOut, Text: the library's output routine
};

struct TIntrinsicPath {
    std::uint8_t Num;
    TIntrinsicForm Form;
    const char* Name;
    std::uint8_t Pops, Pushes;
};

// clang-format off
inline constexpr TIntrinsicPath IntrinsicPaths[] = {
    {0,  TIntrinsicForm::IntAbs,  "Abs",     1, 1},
    {2,  TIntrinsicForm::Rem,     "Rem",     1, 1},
    {8,  TIntrinsicForm::Output,  "ChOut",   2, 0},
    {9,  TIntrinsicForm::Output,  "CrLf",    1, 0},
    {11, TIntrinsicForm::Output,  "IntOut",  2, 0},
    {12, TIntrinsicForm::Output,  "Text",    2, 0},
    {27, TIntrinsicForm::Output,  "HexOut",  2, 0},
    {41, TIntrinsicForm::Point,   "Point",   3, 0},
    {48, TIntrinsicForm::Output,  "RlOut",   3, 0},
    {49, TIntrinsicForm::Float,   "Float",   1, 2},
    {50, TIntrinsicForm::Fix,     "Fix",     2, 1},
    {51, TIntrinsicForm::RealAbs, "RlAbs",   2, 2},
    {53, TIntrinsicForm::Sqrt,    "Sqrt",    2, 2},
    {54, TIntrinsicForm::Ln,      "Ln",      2, 2},
    {56, TIntrinsicForm::Math1,   "Sin",     2, 2},
    {57, TIntrinsicForm::ATan2,   "ATan2",   4, 2},
    {58, TIntrinsicForm::Mod,     "Mod",     4, 2},
    {59, TIntrinsicForm::Log,     "Log",     2, 2},
    {60, TIntrinsicForm::Math1,   "Cos",     2, 2},
    {61, TIntrinsicForm::Math1,   "Tan",     2, 2},
    {62, TIntrinsicForm::Math1,   "ASin",    2, 2},
    {63, TIntrinsicForm::Math1,   "ACos",    2, 2},
};
// clang-format on

// The row of intrinsic n (nullptr: the general path).
constexpr const TIntrinsicPath* IntrinsicPath(int n)
{
    for (const TIntrinsicPath& p : IntrinsicPaths)
        if (p.Num == n)
            return &p;
    return nullptr;
}

} // namespace atov
