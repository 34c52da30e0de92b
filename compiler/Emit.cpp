// Code emission: the I2L text writer.
#include "compiler/CompilerState.h"

#include <cstring>

namespace atov::compiler {

namespace {

const char kHex[] = "0123456789ABCDEF";

void put(const std::string& s)
{
    if (!CS.IgnoreI2L) CS.I2LText += s;
}

// The two hex digits of every byte value.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text()
    {
        for (int b = 0; b < 256; ++b) {
            text[2 * b] = kHex[b >> 4];
            text[2 * b + 1] = kHex[b & 15];
        }
    }
};
constexpr HexPairs kHexPairs;

inline void putByte(std::uint8_t b)
{
    if (!CS.IgnoreI2L) CS.I2LText.append(&kHexPairs.text[2 * b], 2);
    CS.I2LPC += 1;
}

void putWord(std::int32_t w)
{
    if (!CS.IgnoreI2L) {
        const std::uint32_t u = static_cast<std::uint32_t>(w);
        char text[8];
        for (int i = 0; i < 4; ++i) {
            const char* pair = &kHexPairs.text[2 * ((u >> (8 * i)) & 0xFF)];
            text[2 * i] = pair[0];
            text[2 * i + 1] = pair[1];
        }
        CS.I2LText.append(text, 8);
    }
    CS.I2LPC += 4;
}

void putAddress(std::int32_t a)
{
    if (!CS.IgnoreI2L) {
        char text[9] = {'*'};
        std::uint32_t u = static_cast<std::uint32_t>(a);
        for (int i = 8; i >= 1; --i) {
            text[i] = kHex[u & 15];
            u >>= 4;
        }
        CS.I2LText.append(text, 9);
    }
    CS.I2LPC += 4;
}

void putReal(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) putByte(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void putExternal(std::int32_t sym)
{
    std::string name = (sym >= 0 && sym < SymbolCount()) ? Trimmed(CS.SymName[sym]) : std::string("?");
    put("#" + name + "\r\n");
    CS.I2LPC += 4;
}

void emit(int OP, int LEV, std::int32_t VAL, int CL, double real)
{
    SavePCInfo();
    if (CS.I2LPC != CS.OLDPC) EmitOrigin(CS.I2LPC);
    if (OP == opLOD && LEV == 0 && VAL >= 0 && VAL < 128) {
        putByte(static_cast<std::uint8_t>(128 + VAL));
    } else {
        putByte(static_cast<std::uint8_t>(OP));
        switch (CL) {
        case 0: break;
        case 2: putByte(static_cast<std::uint8_t>(VAL)); break;
        case 3: putWord(VAL); break;
        case 7: putAddress(VAL); break;
        case 10:
            putByte(static_cast<std::uint8_t>(LEV));
            putWord(VAL);
            break;
        case 15:
            putByte(static_cast<std::uint8_t>(LEV));
            putAddress(VAL);
            break;
        case 16: putReal(real); break;
        case 36:
            putAddress(VAL);
            putWord(0);
            break;
        case 64: putExternal(VAL); break;
        case 72:
            putByte(static_cast<std::uint8_t>(LEV));
            putExternal(VAL);
            break;
        default: break;
        }
    }
    CS.OLDPC = CS.I2LPC;
}

} // namespace

void SavePCInfo()
{
    TPCArray& map = CS.SourceArray[CS.CurrentSource].PCArray;
    if (CS.OldInfo.Source == CS.CurrentSource) map.push(CS.I2LPC, CS.OldInfo.Line, CS.OldInfo.Column);
    else map.push(CS.I2LPC, ToSourceInfo(CS.OldInfo));
}

namespace {
// Appends a record mark and its eight-digit address.
void putMark(const char* mark, std::int32_t Addr)
{
    if (CS.IgnoreI2L) return;
    char text[11] = {mark[0], mark[1], mark[2]};
    std::uint32_t u = static_cast<std::uint32_t>(Addr);
    for (int i = 10; i >= 3; --i) {
        text[i] = kHex[u & 15];
        u >>= 4;
    }
    CS.I2LText.append(text, 11);
}
} // namespace

void EmitOrigin(std::int32_t Addr)
{
    putMark("\r\n;", Addr);
    CS.OLDPC = Addr;
}

void EmitRawByte(std::uint8_t B) { putByte(B); }

void EmitAddressWord(std::int32_t Addr) { putAddress(Addr); }

void EmitLabel(const std::string& Name) { put("%" + Name + "\r\n"); }

void EmitEnd() { put("\r\n$\x1A"); }

void GEN(int OP, int LEV, std::int32_t VAL, int CL) { emit(OP, LEV, VAL, CL, CS.RLATOM); }

void GENREAL(double Value) { emit(opFIMM, 0, 0, 16, Value); }

void GENIMM(std::int32_t V)
{
    if (V >= -127 && V <= 127) GEN(opIMS, 0, V, 2);
    else GEN(opIMM, 0, V, 3);
}

std::int32_t GENFWD(int OP)
{
    std::int32_t at = CS.I2LPC;
    GEN(OP, 0, 0, 7);
    return at;
}

void FIX(std::int32_t P)
{
    if (CS.OLDPC != CS.I2LPC) EmitOrigin(CS.I2LPC);
    putMark("\r\n^", P + 1);
}

} // namespace atov::compiler
