/*
 * Turns I2L byte code into a disassembly listing. PreParseCodeI2L marks code bytes by following
 * control flow from address 1 and from each procedure start in the symbol dump. In the flags,
 * false means code and true means data. DisAssembleI2L then walks the image, decoding flagged code
 * through OpcodeInfo and gathering the rest into data blocks. GetDisasmStr gives each entry its
 * text and line count, which LineOf uses to map an address back to a listing line.
 * DisAsmI2LWithSource weaves source lines from a CodeMap between the instructions, and
 * DumpFlagTable shows the raw flags.
 */
#include "compiler/Disasm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace atov {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the most significant nibble first, so v = 0x1A with 4 digits gives "001A".
void appendHex(std::string& s, std::uint32_t v, int digits)
{
    for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

// Reads a little-endian 32-bit word. The caller must make sure bytes at through at+3 exist. The
// bytes 01 00 00 80 give 0x80000001, which is negative.
std::int32_t wordAt(std::span<const std::uint8_t> c, std::size_t at)
{
    std::uint32_t v = std::uint32_t(c[at]) | std::uint32_t(c[at + 1]) << 8 | std::uint32_t(c[at + 2]) << 16 |
                      std::uint32_t(c[at + 3]) << 24;
    return static_cast<std::int32_t>(v);
}

// Pads only the part of s that begins at start. A longer part is left as it is.
void padTo(std::string& s, std::size_t start, std::size_t width)
{
    if (s.size() - start < width) s.append(width - (s.size() - start), ' ');
}

// Marks code reachable from `start`; every target found is pushed on `work`.
void follow(std::span<const std::uint8_t> code, TFlagArray& flags, std::vector<std::size_t>& work)
{
    const std::size_t n = code.size();
    while (!work.empty()) {
        std::size_t a = work.back();
        work.pop_back();
        auto push = [&](std::int32_t target) {
            if (target > 0 && static_cast<std::size_t>(target) < n && flags[static_cast<std::size_t>(target)])
                work.push_back(static_cast<std::size_t>(target));
        };
        while (a < n && flags[a]) {
            const std::uint8_t op = code[a];
            const std::size_t len = OpcodeInfo(op).Bytes;
            if (len > n - a) break; // runs past the end: stays data
            for (std::size_t i = 0; i < len; ++i) flags[a + i] = false;
            const TOpcodeInfo& info = OpcodeInfo(op);
            // An okLevelAddr operand has a level byte before its 4-byte target.
            const std::size_t targetAt = a + (info.Operand == okLevelAddr ? 2 : 1);
            bool stop = false;
            // A return or jump ends the current run. A branch or call queues its target and also
            // goes on to the next instruction.
            switch (info.Flow) {
            case flReturn: stop = true; break;
            case flJump:
                push(wordAt(code, targetAt));
                stop = true;
                break;
            case flBranch:
            case flCall: push(wordAt(code, targetAt)); break;
            default: break;
            }
            if (stop) break;
            a += len;
        }
    }
}

// The caller must have checked that the whole instruction fits. Operands are read in order from
// at+1. One byte goes to ByteValue, four bytes to WordValue and eight bytes to FloatNum, so a
// later operand of the same size overwrites an earlier one.
TDisasmInfo decodeInstruction(std::span<const std::uint8_t> code, std::size_t at)
{
    const std::uint8_t op = code[at];
    const TOpcodeInfo& info = OpcodeInfo(op);
    TDisasmInfo e;
    e.Name = info.Mnemonic;
    e.Address = static_cast<std::int32_t>(at);
    e.Opcode = op;
    e.Data.assign(code.begin() + static_cast<std::ptrdiff_t>(at),
                  code.begin() + static_cast<std::ptrdiff_t>(at + info.Bytes));
    std::size_t p = at + 1;
    for (TOperand f : info.Forms) {
        if (f == otNone) continue;
        e.Operands.push_back(f);
        switch (OperandBytes(f)) {
        case 1: e.ByteValue = code[p]; break;
        case 4: e.WordValue = wordAt(code, p); break;
        case 8: std::memcpy(&e.FloatNum, &code[p], 8); break;
        default:
            // An otGlobal operand with no bytes takes its value from the opcode minus opGLOB.
            if (f == otGlobal) e.ByteValue = static_cast<std::uint8_t>(op - opGLOB);
            break;
        }
        p += static_cast<std::size_t>(OperandBytes(f));
    }
    return e;
}

// Name stays empty, and GetDisasmStr relies on that to tell a data block from an instruction.
TDisasmInfo dataBlock(std::span<const std::uint8_t> code, std::size_t from, std::size_t to)
{
    TDisasmInfo e;
    e.Address = static_cast<std::int32_t>(from);
    e.Opcode = code[from];
    e.Operands = {otData};
    e.Data.assign(code.begin() + static_cast<std::ptrdiff_t>(from), code.begin() + static_cast<std::ptrdiff_t>(to));
    return e;
}

// Splits a source text into lines as the reader counts them: a line ends at
// CR, at CR LF, or at a LF with no CR before it.
std::vector<std::string> splitLines(const std::string& text)
{
    // Character 26 ends the text. The last line is always added, so "" gives one empty line and
    // "a\n" gives "a" and "".
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == 26) {
            break;
        } else {
            cur.push_back(c);
        }
    }
    lines.push_back(std::move(cur));
    return lines;
}

// Each entry's line is the sum of LineCnt over all entries before it.
void renumber(TDisasmList& list)
{
    std::int32_t line = 0;
    for (TDisasmInfo& e : list) {
        e.LineNum = line;
        line += e.LineCnt;
    }
}

} // namespace

std::string DisasmTooLargeText(std::size_t ImageSize)
{
    return "Too large to disassemble: " + std::to_string(ImageSize) + " bytes of code (at most " +
           std::to_string(MaxDisasmImage) + ")";
}

// Every byte starts as data. Address 0 is marked as code without being followed. Flow is seeded at
// 1 and at BeginPC + 1 of each dumped procedure, so a procedure with BeginPC 40 is followed from
// 41.
void PreParseCodeI2L(std::span<const std::uint8_t> Code, const TSymbolDump* Dump, TFlagArray& Flags)
{
    Flags.assign(Code.size(), true);
    if (Code.empty()) return;
    Flags[0] = false;
    std::vector<std::size_t> work;
    auto seed = [&](std::int64_t at) {
        if (at > 0 && static_cast<std::uint64_t>(at) < Code.size() && Flags[static_cast<std::size_t>(at)]) {
            work.push_back(static_cast<std::size_t>(at));
            follow(Code, Flags, work);
        }
    };
    seed(1);
    if (Dump)
        for (const TProcItem& p : *Dump) seed(std::int64_t(p.BeginPC) + 1);
}

// A data block prints 8 bytes per line: the address, the hex bytes, padding to column 45, then the
// bytes as text. Only the low 7 bits are used, so 0xC1 shows as 'A', and anything unprintable
// shows as '.'.
void GetDisasmStr(TDisasmInfo& e)
{
    std::string& s = e.DisasmStr;
    s.clear();
    if (e.Name.empty()) { // data block
        e.LineCnt = 0;
        for (std::size_t i = 0; i < e.Data.size(); i += 8) {
            const std::size_t start = s.size();
            const std::size_t end = std::min(e.Data.size(), i + 8);
            appendHex(s, static_cast<std::uint32_t>(e.Address) + static_cast<std::uint32_t>(i), 8);
            s.push_back(':');
            for (std::size_t k = i; k < end; ++k) {
                s.push_back(' ');
                appendHex(s, e.Data[k], 2);
            }
            padTo(s, start, 45);
            s += "; \"";
            for (std::size_t k = i; k < end; ++k) {
                const unsigned c = e.Data[k] & 0x7F;
                s.push_back(c >= 32 && c <= 126 ? static_cast<char>(c) : '.');
            }
            s += "\"\r\n";
            ++e.LineCnt;
        }
        return;
    }
    // An instruction line holds the address and opcode, then the operand bytes, padded to column
    // 30, then the mnemonic and the decoded operands. An 8-byte operand is printed as one run of
    // 16 digits.
    appendHex(s, static_cast<std::uint32_t>(e.Address), 8);
    s += ": ";
    appendHex(s, e.Opcode, 2);
    std::size_t p = 1;
    for (TOperand f : e.Operands) {
        const int bytes = OperandBytes(f);
        if (bytes == 8) {
            s.push_back(' ');
            for (int k = 0; k < 8 && p + k < e.Data.size(); ++k) appendHex(s, e.Data[p + k], 2);
        } else {
            for (int k = 0; k < bytes && p + k < e.Data.size(); ++k) {
                s.push_back(' ');
                appendHex(s, e.Data[p + k], 2);
            }
        }
        p += static_cast<std::size_t>(bytes);
    }
    padTo(s, 0, 30);
    s += e.Name;
    for (TOperand f : e.Operands) {
        switch (f) {
        case otGlobal:
        case otByteHex:
            s += " ($";
            appendHex(s, e.ByteValue, 2);
            s += ")";
            break;
        case otLevel: s += " (Lev:" + std::to_string(e.ByteValue) + ")"; break;
        case otOffset:
            s += " (Off:$";
            appendHex(s, static_cast<std::uint32_t>(e.WordValue), 8);
            s += ")";
            break;
        case otAddress:
            s += " (Add:$";
            appendHex(s, static_cast<std::uint32_t>(e.WordValue), 8);
            s += ")";
            break;
        case otByteDec: s += " (" + std::to_string(e.ByteValue) + ")"; break;
        case otWordDec: s += " (" + std::to_string(e.WordValue) + ")"; break;
        case otWordHex:
            s += " ($";
            appendHex(s, static_cast<std::uint32_t>(e.WordValue), 8);
            s += ")";
            break;
        case otFloat: s += "     " + DisasmRealText(e.FloatNum); break;
        default: break;
        }
    }
    s += "\r\n";
    e.LineCnt = 1;
}

// The list is built in rising address order, which LineOf's binary search depends on. A code byte
// whose instruction would run past the end becomes data: with n = 10, a 4-byte instruction at 8
// turns bytes 8 and 9 into one block.
void DisAssembleI2L(std::span<const std::uint8_t> Code, const TSymbolDump* Dump, TDisassembly& Out)
{
    TFlagArray& flags = Out.Flags;
    TDisasmList& list = Out.List;
    PreParseCodeI2L(Code, Dump, flags);
    list.clear();
    const std::size_t n = Code.size();
    std::size_t p = 0;
    while (p < n) {
        std::size_t next;
        if (!flags[p] && OpcodeInfo(Code[p]).Bytes <= n - p) {
            list.push_back(decodeInstruction(Code, p));
            next = p + OpcodeInfo(Code[p]).Bytes;
        } else {
            // A run of data; a code byte whose instruction would run past the
            // end belongs to it, and so does everything after it.
            next = p + 1;
            const bool toEnd = !flags[p];
            while (next < n && (toEnd || flags[next])) ++next;
            list.push_back(dataBlock(Code, p, next));
        }
        GetDisasmStr(list.back());
        p = next;
    }
    renumber(list);
}

std::string TDisassembly::Text() const
{
    std::string text;
    for (const TDisasmInfo& e : List) text += e.DisasmStr;
    return text;
}

void DisAssembleI2L(std::span<const std::uint8_t> Code, std::string& Text, const TSymbolDump* Dump)
{
    TDisassembly d;
    DisAssembleI2L(Code, Dump, d);
    Text = d.Text();
}

// Each file's lines are loaded once: "Main" from Source, and any other name from the SourceArray
// entry with that file name. An unknown file has no lines, so nothing is written for it. LineNum
// is counted again here so that it includes the inserted source lines.
void DisAsmI2LWithSource(std::span<const std::uint8_t> Program, const std::string& Source, const CodeMap& Map,
                         std::string& Text, TDisassembly* Out)
{
    TDisassembly own;
    TDisassembly& d = Out ? *Out : own;
    DisAssembleI2L(Program, &Map.Dump, d);
    Text.clear();

    struct FileLines {
        std::vector<std::string> lines;
        std::int32_t written = -1; // last line written
    };
    std::map<std::string, FileLines> files;
    auto linesOf = [&](const std::string& name) -> FileLines& {
        auto it = files.find(name);
        if (it != files.end()) return it->second;
        FileLines f;
        if (name == "Main") {
            f.lines = splitLines(Source);
        } else {
            for (const TSourceItem& s : Map.SourceArray)
                if (s.Info.Filename == name) {
                    f.lines = splitLines(s.Text);
                    break;
                }
        }
        return files.emplace(name, std::move(f)).first->second;
    };

    // Without a map, only the plain disassembly is written.
    const bool haveMap = Map.GetMaxPC() > 0 || !Map.SourceArray.empty();
    std::string shownFile = "Main";
    std::string prevFile;
    std::int32_t prevLine = -1;
    std::int32_t line = 0;
    for (TDisasmInfo& e : d.List) {
        // The end instruction at address 0 maps to the first code's line, so
        // the source rows before that code lead the listing.
        if (haveMap) {
            TPCInfo pc;
            if (Map.PCToSourceData(e.Address, 1, pc) && !pc.Info.Filename.empty() &&
                (pc.Info.Filename != prevFile || pc.Info.Line != prevLine)) {
                prevFile = pc.Info.Filename;
                prevLine = pc.Info.Line;
                FileLines& f = linesOf(pc.Info.Filename);
                // The line is clamped to the file's last line. For an empty file last is -1, so
                // the block is skipped.
                const std::int32_t last = std::min<std::int32_t>(pc.Info.Line, static_cast<std::int32_t>(f.lines.size()) - 1);
                bool blank = true; // a run of empty lines alone is not worth a block
                for (std::int32_t k = f.written + 1; k <= last && blank; ++k)
                    blank = f.lines[static_cast<std::size_t>(k)].find_first_not_of(" \t") == std::string::npos;
                // Lines that are only blank are marked as written without being printed.
                if (last > f.written && blank) f.written = last;
                if (last > f.written) {
                    std::string block;
                    // A "; file" header is added only when the file differs from the last one
                    // shown, which starts as "Main".
                    if (pc.Info.Filename != shownFile) {
                        block += "; " + pc.Info.Filename + "\r\n";
                        shownFile = pc.Info.Filename;
                        ++line;
                    }
                    block += "\r\n";
                    ++line;
                    for (std::int32_t k = f.written + 1; k <= last; ++k) {
                        block += f.lines[static_cast<std::size_t>(k)];
                        block += "\r\n";
                        ++line;
                    }
                    block += "\r\n";
                    ++line;
                    f.written = last;
                    Text += block;
                }
            }
        }
        e.LineNum = line;
        line += e.LineCnt;
        Text += e.DisasmStr;
    }
}

// Prints 16 bytes per line, each tagged "=Code" or "=Data". A byte with no flag counts as data.
std::string DumpFlagTable(std::span<const std::uint8_t> Code, const TFlagArray& Flags)
{
    std::string s;
    s.reserve(Code.size() * 10 + Code.size() / 16 * 8);
    for (std::size_t i = 0; i < Code.size(); i += 16) {
        char addr[24];
        const int len = std::snprintf(addr, sizeof addr, "%04zX: ", i);
        s.append(addr, static_cast<std::size_t>(len));
        for (std::size_t k = i; k < std::min(Code.size(), i + 16); ++k) {
            appendHex(s, Code[k], 2);
            s += (k < Flags.size() && !Flags[k]) ? "=Code, " : "=Data, ";
        }
        s += "\r\n";
    }
    return s;
}

void GetDataDump(std::span<const std::uint8_t> Code, TFlagArray& Flags, bool Parse, std::string& Text,
                 const TSymbolDump* Dump)
{
    // The flags are rebuilt when asked, or when their size does not match the code.
    if (Parse || Flags.size() != Code.size()) PreParseCodeI2L(Code, Dump, Flags);
    Text = DumpFlagTable(Code, Flags);
}

std::int32_t TDisassembly::LineOf(std::int32_t PC) const
{
    if (List.empty() || PC < 0) return -1;
    const TDisasmInfo& last = List.back();
    if (std::int64_t(PC) >= std::int64_t(last.Address) + std::int64_t(last.Data.size())) return -1;
    auto it = std::upper_bound(List.begin(), List.end(), PC,
                               [](std::int32_t pc, const TDisasmInfo& e) { return pc < e.Address; });
    if (it == List.begin()) return -1;
    const TDisasmInfo& e = *(it - 1);
    if (e.Name.empty()) return e.LineNum + (PC - e.Address) / 8;
    return e.LineNum;
}

// Gives the shorter of the shortest round-trip fixed and scientific forms. The exponent loses its
// "+" and its leading zeros. 1e20 gives "1E20" instead of 21 digits. 0.5 stays "0.5", since "5E-1"
// is longer. On equal length the fixed form wins.
std::string DisasmRealText(double Value)
{
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    char buf[512];
    auto fixed = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed);
    std::string plain(buf, fixed.ptr);
    auto sci = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific);
    std::string raw(buf, sci.ptr);
    const std::size_t e = raw.find('e');
    std::string exp = raw.substr(e + 1);
    const bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    std::string expo = raw.substr(0, e) + "E" + (neg ? "-" : "") + exp;
    return expo.size() < plain.size() ? expo : plain;
}

} // namespace atov
