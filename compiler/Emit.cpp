// Code emission: instructions, data and directives into the program image.
#include "compiler/CompilerState.h"

#include <cstring>

namespace atov::compiler {

// One instruction's bytes (with the origin before it when one is needed),
// appended to the image; nothing is kept after an error.
struct InstructionBytes {
    explicit InstructionBytes(Compiler& Owner) : c(Owner), img(Owner.CS.Image), keep(!Owner.CS.IgnoreI2L) {}
    Compiler& c;
    ProgramImage& img;
    const bool keep;
    void byte(std::uint8_t b)
    {
        if (keep) img.Bytes.push_back(b);
        ++count;
    }
    std::int32_t count = 0; // bytes added (the code address moves on by as many)
    void word(std::int32_t w)
    {
        const std::uint32_t u = static_cast<std::uint32_t>(w);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void address(std::int32_t a)
    {
        if (keep) img.mark(ImageMark::Address, a);
        word(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + 1u));
    }
    void origin(std::int32_t a)
    {
        if (keep) img.mark(ImageMark::Origin, a);
    }
    // moves the code address past the bytes added so far
    void done()
    {
        c.CS.I2LPC += count;
        count = 0;
    }
};

inline void Compiler::putExternal(std::int32_t sym)
{
    if (!CS.IgnoreI2L)
        CS.Image.External((sym >= 0 && sym < SymbolCount()) ? Trimmed(CS.SymName[sym]) : std::string("?"));
    CS.I2LPC += 4;
}

inline void Compiler::SavePCInfo()
{
    TPCArray& map = CS.SourceArray[CS.CurrentSource].PCArray;
    if (CS.OldInfo.Source == CS.CurrentSource) map.push(CS.I2LPC, CS.OldInfo.Line, CS.OldInfo.Column);
    else map.push(CS.I2LPC, ToSourceInfo(CS.OldInfo));
}

inline void Compiler::emit(int OP, int LEV, std::int32_t VAL, int CL, double real)
{
    SavePCInfo();
    InstructionBytes t(*this);
    if (CS.I2LPC != CS.OLDPC) t.origin(CS.I2LPC);
    if (OP == opLOD && LEV == 0 && VAL >= 0 && VAL < 128) {
        t.byte(static_cast<std::uint8_t>(128 + VAL));
    } else {
        t.byte(static_cast<std::uint8_t>(OP));
        switch (CL) {
        case 0: break;
        case 2: t.byte(static_cast<std::uint8_t>(VAL)); break;
        case 3: t.word(VAL); break;
        case 7: t.address(VAL); break;
        case 10:
            t.byte(static_cast<std::uint8_t>(LEV));
            t.word(VAL);
            break;
        case 15:
            t.byte(static_cast<std::uint8_t>(LEV));
            t.address(VAL);
            break;
        case 16: {
            std::uint64_t bits;
            std::memcpy(&bits, &real, 8);
            for (int i = 0; i < 8; ++i) t.byte(static_cast<std::uint8_t>(bits >> (8 * i)));
            break;
        }
        case 36:
            t.address(VAL);
            t.word(0);
            break;
        case 64:
            t.done();
            putExternal(VAL);
            break;
        case 72:
            t.byte(static_cast<std::uint8_t>(LEV));
            t.done();
            putExternal(VAL);
            break;
        default: break;
        }
    }
    t.done();
    CS.OLDPC = CS.I2LPC;
}





void Compiler::EmitOrigin(std::int32_t Addr)
{
    if (!CS.IgnoreI2L) CS.Image.Origin(Addr);
    CS.OLDPC = Addr;
}

void Compiler::EmitRawByte(std::uint8_t B)
{
    if (!CS.IgnoreI2L) CS.Image.Byte(B);
    CS.I2LPC += 1;
}

void Compiler::EmitAddressWord(std::int32_t Addr)
{
    if (!CS.IgnoreI2L) CS.Image.Address(Addr);
    CS.I2LPC += 4;
}

void Compiler::EmitLabel(const std::string& Name)
{
    if (!CS.IgnoreI2L) CS.Image.Label(Name);
}

void Compiler::EmitEnd()
{
    if (!CS.IgnoreI2L) CS.Image.End();
}

void Compiler::GEN(int OP, int LEV, std::int32_t VAL, int CL) { emit(OP, LEV, VAL, CL, CS.RLATOM); }

void Compiler::GENREAL(double Value) { emit(opFIMM, 0, 0, 16, Value); }

void Compiler::GENIMM(std::int32_t V)
{
    if (V >= -127 && V <= 127) GEN(opIMS, 0, V, 2);
    else GEN(opIMM, 0, V, 3);
}

std::int32_t Compiler::GENFWD(int OP)
{
    std::int32_t at = CS.I2LPC;
    GEN(OP, 0, 0, 7);
    return at;
}

void Compiler::FIX(std::int32_t P)
{
    if (CS.OLDPC != CS.I2LPC) EmitOrigin(CS.I2LPC);
    if (!CS.IgnoreI2L) CS.Image.FixUp(P + 1);
}

} // namespace atov::compiler
