// Code emission: the I2L text writer.
#include "compiler/CompilerState.h"

#include <cstring>

namespace atov::compiler {



constexpr char kHex[] = "0123456789ABCDEF";

// Every piece of code text is appended here.
inline void Compiler::append(const char* text, std::size_t n)
{
    CS.I2LText.append(text, n);
    if (CS.I2LText.size() >= CS.CodeChunk) [[unlikely]] {
        // After an error the text is only dropped: it will not be kept.
        if (CS.ERRCNT == 0) CS.CodeSink(CS.I2LText);
        CS.I2LText.clear();
    }
}

inline void Compiler::put(const std::string& s)
{
    if (!CS.IgnoreI2L) append(s.data(), s.size());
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

inline void Compiler::putByte(std::uint8_t b)
{
    if (!CS.IgnoreI2L) append(&kHexPairs.text[2 * b], 2);
    CS.I2LPC += 1;
}

inline void Compiler::putAddress(std::int32_t a)
{
    if (!CS.IgnoreI2L) {
        char text[9] = {'*'};
        std::uint32_t u = static_cast<std::uint32_t>(a);
        for (int i = 8; i >= 1; --i) {
            text[i] = kHex[u & 15];
            u >>= 4;
        }
        append(text, 9);
    }
    CS.I2LPC += 4;
}

inline void Compiler::putExternal(std::int32_t sym)
{
    std::string name = (sym >= 0 && sym < SymbolCount()) ? Trimmed(CS.SymName[sym]) : std::string("?");
    put("#" + name + "\r\n");
    CS.I2LPC += 4;
}

// One instruction's text (with the address record before it when one is
// needed), appended to the code text at once.
struct InstructionText {
    explicit InstructionText(Compiler& Owner) : c(Owner) {}
    Compiler& c;
    char text[48];
    size_t n = 0;
    void byte(std::uint8_t b)
    {
        text[n++] = kHexPairs.text[2 * b];
        text[n++] = kHexPairs.text[2 * b + 1];
        c.CS.I2LPC += 1;
    }
    void word(std::int32_t w)
    {
        const std::uint32_t u = static_cast<std::uint32_t>(w);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void hex8(std::int32_t v)
    {
        std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int i = 7; i >= 0; --i) {
            text[n + i] = kHex[u & 15];
            u >>= 4;
        }
        n += 8;
    }
    void address(std::int32_t a)
    {
        text[n++] = '*';
        hex8(a);
        c.CS.I2LPC += 4;
    }
    void origin(std::int32_t a)
    {
        text[n++] = '\r';
        text[n++] = '\n';
        text[n++] = ';';
        hex8(a);
    }
    void flush()
    {
        if (!c.CS.IgnoreI2L) c.append(text, n);
        n = 0;
    }
};

inline void Compiler::emit(int OP, int LEV, std::int32_t VAL, int CL, double real)
{
    SavePCInfo();
    InstructionText t(*this);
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
            t.flush();
            putExternal(VAL);
            break;
        case 72:
            t.byte(static_cast<std::uint8_t>(LEV));
            t.flush();
            putExternal(VAL);
            break;
        default: break;
        }
    }
    t.flush();
    CS.OLDPC = CS.I2LPC;
}



void Compiler::SavePCInfo()
{
    TPCArray& map = CS.SourceArray[CS.CurrentSource].PCArray;
    if (CS.OldInfo.Source == CS.CurrentSource) map.push(CS.I2LPC, CS.OldInfo.Line, CS.OldInfo.Column);
    else map.push(CS.I2LPC, ToSourceInfo(CS.OldInfo));
}


// Appends a record mark and its eight-digit address.
inline void Compiler::putMark(const char* mark, std::int32_t Addr)
{
    if (CS.IgnoreI2L) return;
    char text[11] = {mark[0], mark[1], mark[2]};
    std::uint32_t u = static_cast<std::uint32_t>(Addr);
    for (int i = 10; i >= 3; --i) {
        text[i] = kHex[u & 15];
        u >>= 4;
    }
    append(text, 11);
}


void Compiler::EmitOrigin(std::int32_t Addr)
{
    putMark("\r\n;", Addr);
    CS.OLDPC = Addr;
}

void Compiler::EmitRawByte(std::uint8_t B) { putByte(B); }

void Compiler::EmitAddressWord(std::int32_t Addr) { putAddress(Addr); }

void Compiler::EmitLabel(const std::string& Name) { put("%" + Name + "\r\n"); }

void Compiler::EmitEnd() { put("\r\n$\x1A"); }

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
    putMark("\r\n^", P + 1);
}

} // namespace atov::compiler
