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

void putByte(std::uint8_t b)
{
    if (!CS.IgnoreI2L) {
        CS.I2LText.push_back(kHex[b >> 4]);
        CS.I2LText.push_back(kHex[b & 15]);
    }
    CS.I2LPC += 1;
}

void putWord(std::int32_t w)
{
    std::uint32_t u = static_cast<std::uint32_t>(w);
    for (int i = 0; i < 4; ++i) putByte(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::string hex8(std::int32_t v)
{
    std::uint32_t u = static_cast<std::uint32_t>(v);
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i) {
        s[i] = kHex[u & 15];
        u >>= 4;
    }
    return s;
}

void putAddress(std::int32_t a)
{
    put("*" + hex8(a));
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
    TPCInfo pi;
    pi.Info = CS.OldInfo;
    pi.PC = CS.I2LPC;
    CS.SourceArray[CS.CurrentSource].PCArray.push_back(pi);
}

void EmitOrigin(std::int32_t Addr)
{
    put("\r\n;" + hex8(Addr));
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
    put("\r\n^" + hex8(P + 1));
}

} // namespace atov::compiler
