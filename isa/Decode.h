#pragma once
// The one operand decoder of the engines that translate code ahead of
// running it (the threaded engine and the native-code engine): reads the
// instruction at an index of a code image as the instruction table says.
#include "isa/Opcodes.h"

#include <cstdint>
#include <cstring>

namespace atov {

// One instruction read from code.
struct TDecoded {
    int op = -1; // opcode (opGLOB for every global load), -1: none
    int len = 0;
    int lvl = 0;         // level byte
    std::int32_t w = 0;  // word operand / offset / target / byte (IMS sign-extended)
    std::int32_t w2 = 0; // second word (a real's high word)
};

enum class TDecodeResult : std::uint8_t {
    None,       // no instruction an engine may translate: past the code, not an
                // instruction, or one that ends the run (EXIT, the break byte)
    BadOperand, // read, but its level is not below `levels` or its code target
                // lies outside the code: the reference step raises the error
    Ok,
};

inline std::int32_t CodeWordAt(const std::uint8_t* m, std::uint32_t i)
{
    std::int32_t v;
    std::memcpy(&v, m + i, 4);
    return v;
}

// Reads the instruction at m[i]; the code is m[0, end), `levels` the
// display's size.
inline TDecodeResult DecodeInstruction(const std::uint8_t* m, std::uint32_t i, std::uint32_t end, int levels,
                                       TDecoded& r)
{
    r = TDecoded{};
    if (i >= end) return TDecodeResult::None;
    const int op = m[i];
    if (op >= opGLOB) {
        r.op = opGLOB;
        r.len = 1;
        r.w = op - opGLOB;
        return TDecodeResult::Ok;
    }
    const TOpcodeInfo& info = OpcodeInfo(static_cast<std::uint8_t>(op));
    if (!info.Legal || info.Flow == flEnd || info.Flow == flBreak || i + info.Bytes > end)
        return TDecodeResult::None;
    r.op = op;
    r.len = info.Bytes;
    bool ok = true;
    switch (info.Operand) {
    case okLevelOff:
    case okLevelAddr:
        r.lvl = m[i + 1];
        r.w = CodeWordAt(m, i + 2);
        ok = r.lvl < levels;
        break;
    case okAddr:
    case okWord: r.w = CodeWordAt(m, i + 1); break;
    case okByte: r.w = m[i + 1]; break;
    case okReal:
        r.w = CodeWordAt(m, i + 1);
        r.w2 = CodeWordAt(m, i + 5);
        break;
    case okNone: break;
    }
    if (op == opIMS) r.w = static_cast<std::int8_t>(r.w);
    if (HasCodeTarget(static_cast<std::uint8_t>(op)) && (r.w < 0 || static_cast<std::uint32_t>(r.w) >= end))
        ok = false;
    return ok ? TDecodeResult::Ok : TDecodeResult::BadOperand;
}

} // namespace atov
