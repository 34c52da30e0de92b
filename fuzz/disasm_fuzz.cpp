// Fuzz target: the disassembler on arbitrary images.
//
// The first byte chooses how many procedure entries (0-7) are taken from the
// bytes after it (two bytes each, little-endian code addresses); the rest is
// the image. The listing must tile the image: every entry starts where the
// previous one ended, the hex bytes of all lines are the image exactly, and
// every address maps to a listing line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/Disasm.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hex bytes of every listing line, in order.
std::vector<std::uint8_t> listedBytes(const std::string& text)
{
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) std::abort();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        const bool dump = line.size() > 45 && line.compare(45, 3, "; \"") == 0;
        const std::size_t stop = dump ? 45 : 30;
        if (line.size() < stop) std::abort();
        int pending = -1;
        for (std::size_t i = 9; i < stop; ++i) {
            const int v = hexValue(line[i]);
            if (v < 0) {
                if (pending >= 0) std::abort();
                continue;
            }
            if (pending < 0) {
                pending = v;
            } else {
                out.push_back(static_cast<std::uint8_t>(pending * 16 + v));
                pending = -1;
            }
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    if (size == 0) return 0;
    std::size_t entries = data[0] & 7;
    std::size_t at = 1;
    TSymbolDump dump;
    for (std::size_t i = 0; i < entries && at + 2 <= size; ++i, at += 2) {
        TProcItem p;
        p.BeginPC = data[at] | data[at + 1] << 8;
        dump.push_back(p);
    }
    const std::vector<std::uint8_t> code(data + at, data + size);

    TDisassembly listing;
    DisAssembleI2L(code, entries ? &dump : nullptr, listing);
    const std::string text = listing.Text();
    if (listedBytes(text) != code) std::abort();
    std::size_t covered = 0;
    std::int32_t line = 0;
    for (const TDisasmInfo& e : listing.List) {
        if (static_cast<std::size_t>(e.Address) != covered || e.Data.empty() || e.LineNum != line) std::abort();
        covered += e.Data.size();
        line += e.LineCnt;
    }
    if (covered != code.size()) std::abort();
    for (std::size_t pc = 0; pc < code.size(); pc += 1 + pc / 16) {
        const std::int32_t l = listing.LineOf(static_cast<std::int32_t>(pc));
        if (l < 0 || l >= line) std::abort();
    }
    if (listing.LineOf(static_cast<std::int32_t>(code.size())) != -1) std::abort();
    std::string map;
    GetDataDump(code, listing.Flags, false, map, nullptr);
    std::size_t mapLines = 0;
    for (std::size_t p = map.find("\r\n"); p != std::string::npos; p = map.find("\r\n", p + 2)) ++mapLines;
    if (mapLines != (code.size() + 15) / 16) std::abort();
    return 0;
}
