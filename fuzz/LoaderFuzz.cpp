// Fuzz target: the loader on arbitrary text. What loads (or the error it
// raises) must match a plain one-pass reading of the text, below; and a text
// that reads must make an image whose text reads back to the same image, and
// that text written again is the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "program/ProgramImage.h"
#include "runtime/I2LLoader.h"

namespace {

// The text read straight into code, one character at a time: code, or the
// loader's error text.
class OnePassLoader {
public:
    OnePassLoader(std::string_view src, std::size_t maxSize) : src_(src), maxSize_(static_cast<std::int64_t>(maxSize)) {}

    std::string error;
    // Code as read so far; index 0 is a placeholder byte, so a text address A lands at index A+1.
    std::vector<std::uint8_t> code;

    // The first character must be a directive, so a leading hex digit is a Bad Character error;
    // afterwards each hex digit starts a byte pair and anything else is a directive, until '$' or
    // 26 ends the text.
    void run()
    {
        try {
            code.push_back(0);
            if (directive(next()))
                return;
            for (;;) {
                unsigned char c = next();
                if (hexValue(c) >= 0)
                    storeByte(static_cast<std::uint8_t>(hexValue(c) * 16 + pairLow(c)));
                else if (directive(c))
                    return;
            }
        } catch (const std::string& e) {
            // Code keeps whatever was stored before the error, but the caller only compares code
            // when the real loader succeeded.
            error = e;
        }
    }

private:
    static int hexValue(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }
    // Uppercase and zero-padded, e.g. hex(0x3A, 2) is "3A".
    static std::string hex(unsigned long long v, int digits)
    {
        char b[24];
        std::snprintf(b, sizeof b, "%0*llX", digits, v);
        return b;
    }
    unsigned char next()
    {
        if (pos_ >= src_.size())
            throw std::string("Loader: The program code is incomplete (it ends without the end mark)");
        return static_cast<unsigned char>(src_[pos_++]);
    }
    // The message shows both characters as codes: '4' then 'G' gives "$3447".
    int pairLow(unsigned char high)
    {
        unsigned char c = next();
        if (hexValue(c) < 0)
            throw "Loader: Bad Hex Byte: $" + hex(high, 2) + hex(c, 2);
        return hexValue(c);
    }
    // Reports the text address (index - 1) as 32 bits, e.g. index -0x7FFFFFFF is reported as
    // $80000000.
    [[noreturn]] static void rangeError(std::int64_t index)
    {
        throw "Loader: Address Out Of Range: $" + hex(static_cast<unsigned long long>(index - 1) & 0xFFFFFFFFull, 8);
    }
    std::int64_t size() const { return static_cast<std::int64_t>(code.size()); }
    // at_ never exceeds size(), because ';' grows the code to its target first, so an append
    // always writes at the end. Example, maxSize_ 9: ";00000007" then two bytes stores index 8,
    // and the second byte fails as address $00000008.
    void storeByte(std::uint8_t b)
    {
        if (at_ < size()) {
            code[static_cast<std::size_t>(at_)] = b;
        } else {
            if (at_ >= maxSize_)
                rangeError(at_);
            code.push_back(b);
        }
        ++at_;
    }
    // Little-endian: 0x12345678 is stored as 78 56 34 12.
    void storeWord(std::uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            storeByte(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    // Up to four hex pairs, big-endian; the first non-hex character stops the read and is
    // consumed, so ";12\r" gives 0x12 and swallows the CR (or an end mark).
    std::uint32_t address()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = next();
            if (hexValue(c) < 0)
                break;
            v = (v << 8) | static_cast<std::uint32_t>(hexValue(c) * 16 + pairLow(c));
        }
        return v;
    }
    bool directive(unsigned char c)
    {
        switch (c) {
        case 13:
        case 10:
            return false;
        case ';': {
            // Read as signed 32 bits, so addresses from $80000000 up fail as negative.
            std::int64_t a = static_cast<std::int32_t>(address()) + std::int64_t{1};
            if (a < 0)
                rangeError(a);
            // Moving past the end zero-fills the gap, within the size bound.
            if (a > size()) {
                if (a > maxSize_)
                    rangeError(a);
                code.resize(static_cast<std::size_t>(a), 0);
            }
            at_ = a;
            return false;
        }
        case '*':
            // Address plus one, wrapping in 32 bits, so $FFFFFFFF stores 0.
            storeWord(address() + 1u);
            return false;
        case '^': {
            // Patches four bytes already present with the current position.
            std::int64_t a = static_cast<std::int32_t>(address()) + std::int64_t{1};
            if (a < 0 || a + 4 > size())
                rangeError(a);
            for (int i = 0; i < 4; ++i)
                code[static_cast<std::size_t>(a + i)] = static_cast<std::uint8_t>(at_ >> (8 * i));
            return false;
        }
        case '#':
        case '%':
            // Skips to the first control character, which is consumed; running out of text first
            // is the incomplete error.
            while (next() >= 32) {
            }
            if (c == '#')
                storeWord(0xFFFFFFFFu);
            return false;
        case '$':
        case 26:
            return true;
        default:
            throw "Loader: Bad Character: $" + hex(c, 2);
        }
    }

    std::string_view src_;
    std::int64_t maxSize_;
    std::size_t pos_ = 0;
    std::int64_t at_ = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace atov;
    Machine M;
    // A text may not ask for more code than this; texts of odd length load
    // under a small bound, so that the bound is met often.
    M.MaxLoadSize = size % 2 ? 8 + size % 32 : std::size_t{1} << 20;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Same bound as the loader: a 37-byte text gets 8 + 37 % 32 = 13.
    OnePassLoader plain(text, M.MaxLoadSize);
    // An empty text is never read, so error and code stay empty.
    if (size > 0)
        plain.run();
    TI2LProgram prog;
    try {
        bool loaded = LoadI2LCode(M, text, prog);
        // A successful load must give non-empty code at base address 1, marked loaded.
        if (loaded && (prog.Code.empty() || prog.BaseAddress != 1 || !prog.Loaded))
            std::abort();
        // Returning false is allowed only for empty input.
        if (!loaded && (size != 0 || prog.Loaded))
            std::abort();
        if (loaded && (!plain.error.empty() || !std::equal(plain.code.begin(), plain.code.end(), prog.Code.begin(), prog.Code.end())))
            std::abort();
    } catch (const FatalRunError& e) {
        // The loader's error must be exactly the plain reading's error, so a loader error where
        // the plain reading succeeds fails too.
        if (prog.Loaded || plain.error != e.what())
            std::abort();
        return 0;
    }
    // Text -> image -> text -> image.
    const ProgramImage image = ParseI2LText(text, M.MaxLoadSize);
    const std::string written = ToI2LText(image);
    const ProgramImage again = ParseI2LText(written, M.MaxLoadSize);
    // The second write must be a fixed point of the first.
    if (!(again == image) || ToI2LText(again) != written)
        std::abort();
    TI2LProgram fromImage;
    // The image must load exactly when the text was non-empty, to the same bytes.
    if (LoadImage(M, image, fromImage) != (size != 0) || fromImage.Code != prog.Code)
        std::abort();
    return 0;
}
