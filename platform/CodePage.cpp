/*
 * Converts between CP437 bytes and Unicode code points, and between CP437 byte strings and UTF-8.
 * Bytes 0..31 come from one table and 128..255 from another, 127 has its own code point, and
 * 32..126 map to themselves. The reverse direction uses a map built once from the same tables, so
 * both directions agree. The UTF-8 decoder turns each malformed or unmappable piece into '?'
 * instead of failing.
 */
#include "platform/CodePage.h"

#include <unordered_map>

namespace atov {

namespace {

const char32_t kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

const char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Built on the first call. Byte 0 is skipped because unicodeToCp437 returns code points below 127
// directly, so the map only has to cover the picture glyphs and the high bytes.
const std::unordered_map<char32_t, std::uint8_t>& reverseMap()
{
    static const auto map = [] {
        std::unordered_map<char32_t, std::uint8_t> m;
        for (int b = 1; b < 32; ++b)
            m[kLow[b]] = static_cast<std::uint8_t>(b);
        m[0x2302] = 127;
        for (int b = 128; b < 256; ++b)
            m[kHigh[b - 128]] = static_cast<std::uint8_t>(b);
        return m;
    }();
    return map;
}

// Picks 1 to 4 bytes by range; for example 0xE9 is below 0x800, giving 0xC0|3 = C3 and 0x80|0x29 =
// A9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

char32_t cp437ToUnicode(std::uint8_t b)
{
    if (b < 32)
        return kLow[b];
    if (b == 127)
        return 0x2302;
    if (b < 128)
        return b;
    return kHigh[b - 128];
}

char32_t cp437ToUnicodeText(std::uint8_t b)
{
    // Tab, line feed and carriage return stay controls here, so text exchange keeps its layout and
    // does not show them as picture glyphs.
    if (b == 9 || b == 10 || b == 13)
        return b;
    return cp437ToUnicode(b);
}

int unicodeToCp437(char32_t c)
{
    // Controls and printable ASCII are returned as they are; only the picture glyphs, U+2302 and
    // the high characters go through the map.
    if (c < 32 || (c >= 32 && c < 127))
        return static_cast<int>(c);
    auto& m = reverseMap();
    auto it = m.find(c);
    return it == m.end() ? -1 : it->second;
}

std::string cp437ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes)
        appendUtf8(out, cp437ToUnicodeText(b));
    return out;
}

std::string cp437ToTerminalUtf8(std::string_view bytes)
{
    std::string out;
    // Bytes below 128 are copied unchanged, including controls and 127; the extra quarter in the
    // reserve allows for high bytes that expand to several UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) {
        if (b < 128)
            out += static_cast<char>(b);
        else
            appendUtf8(out, kHigh[b - 128]);
    }
    return out;
}

std::size_t utf8WholeLength(std::string_view s)
{
    // A lead byte among the last three whose sequence runs past the end.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const unsigned char b = static_cast<unsigned char>(s[s.size() - back]);
        if ((b & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // For example, a string ending in E2 98 skips the continuation 98, finds the lead E2
        // needing 3 bytes with only 2 present, and returns size minus 2; a complete E2 98 BA
        // returns the full size.
        return len > back ? s.size() - back : s.size();
    }
    return s.size();
}

std::string utf8ToCp437(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        int len;
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { out += '?'; ++i; continue; }
        // A sequence cut off by the end of the input gives one '?' and ends the conversion.
        if (i + len > s.size()) { out += '?'; break; }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        // After a bad continuation byte, only the lead byte is consumed, so the byte that broke
        // the sequence is read again as a possible lead.
        if (!ok) { out += '?'; ++i; continue; }
        i += len;
        int byte = unicodeToCp437(c);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

} // namespace atov
