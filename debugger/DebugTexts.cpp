/*
 * Builds the Debug Console's texts from plain values, using hand-written hex digits,
 * std::to_string and std::to_chars so that no number depends on the locale. Two local helpers make
 * zero-padded upper-case hex. The status, grid-row and memory-strip builders all use them. Each
 * grid row is asked for by a 1-based row number, and an out-of-range row gives empty cells. The
 * memory grid and status strip read the image directly and show "-" for any index past its end.
 */
#include "debugger/DebugTexts.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace atov {

namespace {

// Prepends digits, lowest nibble first, until v is used up and at least digits are written, so
// hex(0x1A, 4) gives "001A". With v 0 and digits 0 the loop never runs and the result is empty.
std::string hex(std::uint64_t v, int digits)
{
    static const char h[] = "0123456789ABCDEF";
    std::string s;
    while (v || static_cast<int>(s.size()) < digits) {
        s.insert(s.begin(), h[v & 15]);
        v >>= 4;
        if (!v && static_cast<int>(s.size()) >= digits) break;
    }
    return s;
}

// Casting to 32 bits first keeps negatives to eight digits of two's complement: -1 gives
// "FFFFFFFF", not sixteen F's.
std::string u32hex(std::int32_t v, int digits) { return hex(static_cast<std::uint32_t>(v), digits); }

} // namespace

// Unlike hex, the do-while always emits at least one digit, so UpperHex(0, 0) gives "0".
std::string UpperHex(std::uint64_t Value, int MinDigits)
{
    static const char h[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), h[Value & 15]);
        Value >>= 4;
    } while (Value || static_cast<int>(s.size()) < MinDigits);
    return s;
}

// A negative PC means the program has finished (CurrentPC's -1), and it is shown as "-".
std::string PCText(std::int32_t PC) { return PC < 0 ? "-" : "$" + u32hex(PC, 8); }
std::string OpcodeText(std::uint8_t Op) { return "$" + hex(Op, 2); }
std::string HeapPtrText(std::int32_t HeapPtr) { return std::to_string(HeapPtr) + " $" + u32hex(HeapPtr, 4); }
std::string StackDepthText(std::int32_t Depth) { return std::to_string(Depth); }

std::string StackHexText(std::int32_t Value)
{
    const std::uint32_t u = static_cast<std::uint32_t>(Value);
    // The thresholds are 2^24, 2^16 and 2^8. For example, 300 gets 4 digits, "012C". Every
    // negative value reads as 2^31 or more, so it gets 8 digits.
    const int digits = u >= 16777216u ? 8 : u >= 65536u ? 6 : u >= 256u ? 4 : 2;
    return hex(u, digits);
}

std::string ThousandsText(long long Value)
{
    const bool neg = Value < 0;
    // Negating Value+1 and then adding 1 in unsigned arithmetic avoids overflow for the most
    // negative long long. For -1 this is -(0)+1 = 1.
    std::string digits = std::to_string(neg ? -(Value + 1) + 1ULL : static_cast<unsigned long long>(Value));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three,
        // so "1234567" becomes "1,234,567".
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return neg ? "-" + out : out;
}

std::string StackRealText(double Value)
{
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    char buf[400];
    // In fixed notation the largest finite double needs about 309 integer digits, and 400 bytes
    // holds that plus 3 decimals.
    auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

TGridRow BreakGridHeader() { return {"#", "Line", "PC", "File", "Condition", "Hits", "Hit Limit"}; }

std::string BreakFileText(const std::string& Filename)
{
    std::string name = Filename;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    // The folder is removed first, so only a dot in the name itself counts. The dot > 0 check
    // leaves a name that starts with a dot (".tov") whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

TGridRow BreakGridRow(int Index, const TBreakInfo& Break)
{
    return {std::to_string(Index + 1), std::to_string(Break.Line), u32hex(Break.PC, 4), BreakFileText(Break.Filename),
            Break.Condition, std::to_string(Break.Hits), Break.HitLimit > 0 ? std::to_string(Break.HitLimit) : ""};
}

TGridRow StackGridHeader() { return {"#", "Dec", "Hex", "Real"}; }

TGridRow StackGridRow(const std::vector<std::int32_t>& Stack, int Row)
{
    // Row 1 maps to the top entry, size-1. The signed arithmetic makes a Row past the depth give i
    // < 0 rather than a wrapped index.
    const long long i = static_cast<long long>(Stack.size()) - Row;
    if (Row < 1 || i < 0) return {"", "", "", ""};
    const std::int32_t v = Stack[static_cast<std::size_t>(i)];
    std::string real;
    if (i > 0) {
        // Entry i supplies the high 32 bits and entry i-1 the low 32 bits. memcpy reinterprets
        // those 64 bits as a double.
        const std::uint64_t bits = std::uint64_t(static_cast<std::uint32_t>(v)) << 32 |
                                   static_cast<std::uint32_t>(Stack[static_cast<std::size_t>(i - 1)]);
        double d;
        std::memcpy(&d, &bits, 8);
        real = StackRealText(d);
    }
    return {std::to_string(i), std::to_string(v), StackHexText(v), real};
}

TGridRow VectorGridHeader() { return {"#", "Vector"}; }

TGridRow VectorGridRow(const std::array<std::int32_t, 8>& Display, int Row)
{
    if (Row < 1 || Row > 8) return {"", ""};
    return {std::to_string(Row - 1), u32hex(Display[static_cast<std::size_t>(Row - 1)], 8)};
}

int MemoryGridRows(std::size_t ImageSize) { return 1 + static_cast<int>((ImageSize + 15) / 16); }

TGridRow MemoryGridHeader()
{
    TGridRow h{"#"};
    for (int c = 0; c < 16; ++c) h.push_back(hex(static_cast<unsigned>(c), 2));
    h.push_back("ASCII");
    return h;
}

TGridRow MemoryGridRow(const TCodeArray& Image, int Row)
{
    // A row of 0 or below is clamped to row 1, so it shows the first 16 bytes.
    const std::size_t base = static_cast<std::size_t>(std::max(Row - 1, 0)) * 16;
    TGridRow r{hex(base, 4)};
    std::string ascii;
    for (std::size_t k = 0; k < 16; ++k) {
        if (base + k < Image.size()) {
            const std::uint8_t b = Image[base + k];
            r.push_back(hex(b, 2));
            // Only codes below 32 are masked. Bytes 127 and above go in as they are.
            ascii.push_back(b < 32 ? '.' : static_cast<char>(b));
        } else {
            r.push_back("-");
            ascii.push_back('-');
        }
    }
    r.push_back(ascii);
    return r;
}

TMemoryStatus MemoryStatus(const TCodeArray& Image, std::int64_t Index)
{
    TMemoryStatus s;
    // For a negative Index the hex address is clamped to $0000, while the decimal field keeps the
    // sign.
    s.Address = "$" + hex(static_cast<std::uint64_t>(std::max<std::int64_t>(Index, 0)), 4) + " ";
    s.AddressDec = ThousandsText(Index) + " ";
    const bool haveByte = Index >= 0 && static_cast<std::uint64_t>(Index) < Image.size();
    const bool haveWord = haveByte && static_cast<std::uint64_t>(Index) + 1 < Image.size();
    if (!haveByte) {
        s.Byte = s.ByteDec = s.Word = s.WordUnsigned = s.WordSigned = "- ";
        return s;
    }
    const std::uint8_t b = Image[static_cast<std::size_t>(Index)];
    s.Byte = "$" + hex(b, 2) + " ";
    s.ByteDec = std::to_string(b) + " ";
    if (!haveWord) {
        s.Word = s.WordUnsigned = s.WordSigned = "- ";
        return s;
    }
    // The word is little-endian: the byte at Index is the low half. Bytes FF 7F give $7FFF,
    // 32,767.
    const std::uint16_t w = static_cast<std::uint16_t>(b | Image[static_cast<std::size_t>(Index) + 1] << 8);
    s.Word = "$" + hex(w, 4) + " ";
    s.WordUnsigned = ThousandsText(w) + " ";
    s.WordSigned = ThousandsText(static_cast<std::int16_t>(w)) + " ";
    return s;
}

std::string MemoryStatusText(const TMemoryStatus& S)
{
    return " Add:" + S.Address + S.AddressDec + " Byte:" + S.Byte + S.ByteDec + " Word:" + S.Word + S.WordUnsigned +
           S.WordSigned;
}

std::optional<std::uint8_t> ParseByteCell(const std::string& Typed)
{
    // Allowing at most two digits keeps the value within a byte: "F" gives 15 and "ff" gives 255.
    if (Typed.empty() || Typed.size() > 2) return std::nullopt;
    unsigned v = 0;
    for (char c : Typed) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint8_t>(v);
}

const std::array<const char*, 14>& FPUHeader()
{
    static const std::array<const char*, 14> h = {"BF", "C3", "ST", "C2", "C1", "C0", "ES",
                                                  "SF", "PE", "UE", "OE", "ZE", "DE", "IE"};
    return h;
}

std::array<std::string, 14> FpuColumn(const TFpuFlags& F)
{
    auto bit = [](bool on) { return std::string(on ? "1" : "0"); };
    // The first eight rows are always "0". Only the last six carry flags, in FPUHeader's order PE,
    // UE, OE, ZE, DE, IE.
    return {"0", "0", "0", "0", "0", "0", "0", "0", bit(F.PE), bit(F.UE), bit(F.OE), bit(F.ZE), bit(F.DE), bit(F.IE)};
}

const char* DebugStateText(TDebugState State)
{
    switch (State) {
    case TDebugState::Running: return "Running";
    case TDebugState::Finished: return "Finished";
    // Any state other than Running or Finished shows as "Stopped".
    default: return "Stopped";
    }
}

} // namespace atov
