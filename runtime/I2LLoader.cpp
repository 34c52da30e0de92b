#include "runtime/I2LLoader.h"

#include <cstdio>
#include <new>

#include "platform/Errors.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"

namespace atov {


namespace {

std::string hex2(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

class Loader {
public:
    Loader(std::string_view src, TI2LProgram& prog, std::size_t maxSize)
        : src_(src), code_(prog.Code), maxSize_(maxSize)
    {
    }

    void run()
    {
        code_.push_back(0); // the end slot at index 0
        loadAddr_ = kBase;
        // The first character is always a directive.
        if (directive(next()))
            return;
        for (;;) {
            unsigned char c = next();
            if (hexValue(c) >= 0) {
                storeByte(static_cast<std::uint8_t>(hexValue(c) * 16 + pairLow(c)));
            } else if (directive(c)) {
                return;
            }
        }
    }

private:
    static constexpr std::int64_t kBase = 1;

    // Only the end mark ends a text: one that stops before it was cut short.
    unsigned char next()
    {
        if (pos_ >= src_.size())
            throw FatalRunError("Loader: The program code is incomplete (it ends without the end mark)");
        return static_cast<unsigned char>(src_[pos_++]);
    }

    int pairLow(unsigned char high)
    {
        unsigned char c = next();
        int v = hexValue(c);
        if (v < 0)
            throw FatalRunError("Loader: Bad Hex Byte: $" + hex2(high) + hex2(c));
        return v;
    }

    [[noreturn]] void rangeError(std::int64_t addr)
    {
        char b[24];
        std::snprintf(b, sizeof b, "%08llX", static_cast<unsigned long long>(addr) & 0xFFFFFFFFull);
        throw FatalRunError(std::string("Loader: Address Out Of Range: $") + b);
    }

    void grow(std::int64_t size)
    {
        if (size > static_cast<std::int64_t>(maxSize_))
            rangeError(size - kBase);
        try {
            code_.resize(static_cast<std::size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            rangeError(size - kBase);
        }
    }

    void storeByte(std::uint8_t b)
    {
        if (loadAddr_ < static_cast<std::int64_t>(code_.size())) {
            code_[static_cast<std::size_t>(loadAddr_)] = b;
        } else {
            if (loadAddr_ >= static_cast<std::int64_t>(maxSize_))
                rangeError(loadAddr_ - kBase);
            code_.push_back(b);
        }
        ++loadAddr_;
    }

    void storeWord(std::uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            storeByte(static_cast<std::uint8_t>(w >> (8 * i)));
    }

    // Up to four hex pairs; a non-hex character ends the field and is consumed.
    std::uint32_t address()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = next();
            int h = hexValue(c);
            if (h < 0)
                break;
            v = (v << 8) | static_cast<std::uint32_t>(h * 16 + pairLow(c));
        }
        return v;
    }

    void skipName()
    {
        while (next() >= 32) {
        }
    }

    // Handles a non-hex character; true at the end directive.
    bool directive(unsigned char c)
    {
        switch (c) {
        case 13:
        case 10:
            return false;
        case ';': {
            std::int64_t a = static_cast<std::int64_t>(static_cast<std::int32_t>(address())) + kBase;
            if (a < 0)
                rangeError(a - kBase);
            if (a > static_cast<std::int64_t>(code_.size()))
                grow(a);
            loadAddr_ = a;
            return false;
        }
        case '*': {
            std::uint32_t a = address();
            storeWord(a + static_cast<std::uint32_t>(kBase));
            return false;
        }
        case '^': {
            std::int64_t a = static_cast<std::int64_t>(static_cast<std::int32_t>(address())) + kBase;
            if (a < 0 || a + 4 > static_cast<std::int64_t>(code_.size()))
                rangeError(a - kBase);
            std::uint32_t w = static_cast<std::uint32_t>(loadAddr_);
            for (int i = 0; i < 4; ++i)
                code_[static_cast<std::size_t>(a + i)] = static_cast<std::uint8_t>(w >> (8 * i));
            return false;
        }
        case '#':
            skipName();
            storeWord(0xFFFFFFFFu);
            return false;
        case '%':
            skipName();
            return false;
        case '$':
        case 26:
            return true;
        default:
            throw FatalRunError("Loader: Bad Character: $" + hex2(c));
        }
    }

    std::string_view src_;
    TCodeArray& code_;
    std::size_t pos_ = 0;
    std::int64_t loadAddr_ = 0;
    std::size_t maxSize_;
};

} // namespace

bool LoadI2LCode(Machine& M, std::string_view Source, TI2LProgram& Prog)
{
    Prog.Loaded = false;
    TCodeArray().swap(Prog.Code);
    M.LastPC = 0;
    if (Source.empty())
        return false;
    M.ReRunFlag = false;
    M.CloseOnTerminate = false;
    try {
        Loader(Source, Prog, M.MaxLoadSize).run();
    } catch (...) {
        Prog.Loaded = false;
        throw;
    }
    Prog.BaseAddress = 1;
    Prog.Loaded = true;
    return true;
}

} // namespace atov
