// Code emission: instructions, data and directives into the program image.
#include "compiler/CompilerState.h"

#include <algorithm>
#include <cstring>

namespace atov::compiler {

// The image's bytes are written through a pointer: Bytes runs ahead of the
// code made so far (CodeLen bytes) and is cut back to it when the compile ends
// (Compiler::CloseImage).
inline std::uint8_t* Compiler::CodeRoom(size_t n)
{
    std::vector<std::uint8_t>& b = CS.Image.Bytes;
    if (CS.CodeLen + n > b.size()) b.resize(CS.CodeLen + n + (64u << 10));
    return b.data() + CS.CodeLen;
}

inline void Compiler::ImageMark(atov::ImageMark Kind, std::int32_t Value)
{
    CS.Image.Records.push_back({static_cast<std::uint32_t>(CS.CodeLen), Value, Kind});
}

void Compiler::CloseImage() { CS.Image.Bytes.resize(CS.CodeLen); }

// The text of the code made so far goes to the sink, and the image starts
// again empty (its buffers kept, so the same few pages hold all the code).
// Called between instructions only: every record's bytes are in.
void Compiler::HandOverCode()
{
    CS.CodeWriter->write(CS.Image.Bytes.data(), CS.CodeLen, CS.Image.Records, CS.Image.Names);
    CS.CodeLen = 0;
    CS.Image.Records.clear();
    CS.Image.Names.clear();
}

void Compiler::StreamCode(const TCodeSink& Sink, size_t Part)
{
    CS.CodeWriter = std::make_unique<I2LTextWriter>(Sink);
    CS.CodePart = std::min<size_t>(Part, size_t{1} << 30);
}

// One instruction's bytes (with the origin before it when one is needed),
// written straight into the image; nothing is kept after an error.
struct InstructionBytes {
    explicit InstructionBytes(Compiler& Owner) : c(Owner), keep(!Owner.CS.IgnoreI2L)
    {
        p = keep ? c.CodeRoom(16) : scratch;
    }
    Compiler& c;
    const bool keep;
    std::uint8_t* p;
    std::uint8_t scratch[16];
    int count = 0; // bytes written (the code address moves on by as many)
    void byte(std::uint8_t b) { p[count++] = b; }
    void word(std::int32_t w)
    {
        const std::uint32_t u = static_cast<std::uint32_t>(w);
        p[count] = static_cast<std::uint8_t>(u);
        p[count + 1] = static_cast<std::uint8_t>(u >> 8);
        p[count + 2] = static_cast<std::uint8_t>(u >> 16);
        p[count + 3] = static_cast<std::uint8_t>(u >> 24);
        count += 4;
    }
    void address(std::int32_t a)
    {
        if (keep)
            c.CS.Image.Records.push_back(
                {static_cast<std::uint32_t>(c.CS.CodeLen + static_cast<size_t>(count)), a, ImageMark::Address});
        word(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + 1u));
    }
    void origin(std::int32_t a)
    {
        if (keep) c.ImageMark(ImageMark::Origin, a);
    }
    // keeps the bytes written and moves the code address past them
    void done()
    {
        if (keep) {
            c.CS.CodeLen += static_cast<size_t>(count);
            p += count;
        }
        c.CS.I2LPC += count;
        count = 0;
    }
};

inline void Compiler::putExternal(std::int32_t sym)
{
    if (!CS.IgnoreI2L) {
        ImageMark(ImageMark::External, static_cast<std::int32_t>(CS.Image.Names.size()));
        CS.Image.Names.push_back((sym >= 0 && sym < SymbolCount()) ? Trimmed(CS.SymName[sym]) : std::string("?"));
        std::memset(CodeRoom(4), 0xFF, 4);
        CS.CodeLen += 4;
    }
    CS.I2LPC += 4;
}

[[gnu::noinline]] void Compiler::SaveForeignPCInfo() { CS.CurMap->push(CS.I2LPC, ToSourceInfo(CS.OldInfo)); }

[[gnu::always_inline]] inline void Compiler::SavePCInfo()
{
    if (!CS.LineMaps) return;
    if (CS.OldInfo.Source == CS.CurrentSource) CS.CurMap->push(CS.I2LPC, CS.OldInfo.Line, CS.OldInfo.Column);
    else SaveForeignPCInfo();
}

// Four bytes, least significant first.
static inline void putWord(std::uint8_t* p, std::uint32_t w)
{
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

// The bytes of an instruction of a common form (CL 0, 2, 3, 10 or 16; a
// global word load in its one-byte form) at p; their count.
[[gnu::always_inline]] static inline int putCommon(std::uint8_t* p, int OP, int LEV, std::int32_t VAL, int CL, double real)
{
    if (OP == opLOD && LEV == 0 && VAL >= 0 && VAL < 128) {
        p[0] = static_cast<std::uint8_t>(128 + VAL);
        return 1;
    }
    p[0] = static_cast<std::uint8_t>(OP);
    switch (CL) {
    case 0: return 1;
    case 2:
        p[1] = static_cast<std::uint8_t>(VAL);
        return 2;
    case 3:
        putWord(p + 1, static_cast<std::uint32_t>(VAL));
        return 5;
    case 10:
        p[1] = static_cast<std::uint8_t>(LEV);
        putWord(p + 2, static_cast<std::uint32_t>(VAL));
        return 6;
    default: {
        std::uint64_t bits;
        std::memcpy(&bits, &real, 8);
        putWord(p + 1, static_cast<std::uint32_t>(bits));
        putWord(p + 5, static_cast<std::uint32_t>(bits >> 32));
        return 9;
    }
    }
}

[[gnu::noinline]] void Compiler::emit(int OP, int LEV, std::int32_t VAL, int CL, double real)
{
    if (CS.CodeLen >= CS.CodePart && !CS.IgnoreI2L) HandOverCode();
    SavePCInfo();
    if (!CS.IgnoreI2L && (CL == 0 || CL == 2 || CL == 3 || CL == 10 || CL == 16)) {
        // the common forms: no record but the origin
        if (CS.I2LPC != CS.OLDPC) ImageMark(ImageMark::Origin, CS.I2LPC);
        const int n = putCommon(CodeRoom(16), OP, LEV, VAL, CL, real);
        CS.CodeLen += static_cast<size_t>(n);
        CS.I2LPC += n;
        CS.OLDPC = CS.I2LPC;
        return;
    }
    emitGeneral(OP, LEV, VAL, CL, real);
}

// Any instruction, also after an error (its length only).
[[gnu::noinline]] void Compiler::emitGeneral(int OP, int LEV, std::int32_t VAL, int CL, double real)
{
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
            t.word(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
            t.word(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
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
    if (!CS.IgnoreI2L) ImageMark(ImageMark::Origin, Addr);
    CS.OLDPC = Addr;
}

void Compiler::EmitRawByte(std::uint8_t B)
{
    if (!CS.IgnoreI2L) {
        *CodeRoom(1) = B;
        CS.CodeLen += 1;
    }
    CS.I2LPC += 1;
}

void Compiler::EmitAddressWord(std::int32_t Addr)
{
    if (!CS.IgnoreI2L) {
        InstructionBytes t(*this);
        t.address(Addr);
        t.done();
        return;
    }
    CS.I2LPC += 4;
}

void Compiler::EmitLabel(const std::string& Name)
{
    if (!CS.IgnoreI2L) {
        ImageMark(ImageMark::Label, static_cast<std::int32_t>(CS.Image.Names.size()));
        CS.Image.Names.push_back(Name);
    }
}

void Compiler::EmitEnd()
{
    if (!CS.IgnoreI2L) ImageMark(ImageMark::End, 0);
}

void Compiler::GEN(int OP, int LEV, std::int32_t VAL, int CL)
{
    // The common instruction: its bytes and a short step of the line map,
    // with nothing to grow and no record (all checked before anything is
    // changed; everything else is emit's).
    if (CS.I2LPC == CS.OLDPC && (CL == 0 || CL == 2 || CL == 3 || CL == 10) && !CS.IgnoreI2L &&
        CS.CodeLen + 16 <= CS.Image.Bytes.size() &&
        (!CS.LineMaps || (CS.OldInfo.Source == CS.CurrentSource &&
                          CS.CurMap->pushShort(CS.I2LPC, CS.OldInfo.Line, CS.OldInfo.Column)))) {
        const int n = putCommon(CS.Image.Bytes.data() + CS.CodeLen, OP, LEV, VAL, CL, 0.0);
        CS.CodeLen += static_cast<size_t>(n);
        CS.I2LPC += n;
        CS.OLDPC = CS.I2LPC;
        return;
    }
    emit(OP, LEV, VAL, CL, CS.RLATOM);
}

void Compiler::GENREAL(double Value) { emit(opFIMM, 0, 0, 16, Value); }

std::int32_t Compiler::GENFWD(int OP)
{
    std::int32_t at = CS.I2LPC;
    GEN(OP, 0, 0, 7);
    return at;
}

void Compiler::FIX(std::int32_t P)
{
    if (CS.OLDPC != CS.I2LPC) EmitOrigin(CS.I2LPC);
    if (!CS.IgnoreI2L) ImageMark(ImageMark::FixUp, P + 1);
}

} // namespace atov::compiler
