#include "program/ProgramImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Errors.h"

namespace atov {

void ProgramImage::Clear()
{
    Bytes.clear();
    Records.clear();
    Names.clear();
}

void ProgramImage::Address(std::int32_t CodeAddress)
{
    mark(ImageMark::Address, CodeAddress);
    const std::uint32_t w = static_cast<std::uint32_t>(CodeAddress) + 1u;
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    Bytes.insert(Bytes.end(), b, b + 4);
}

void ProgramImage::External(std::string Name)
{
    mark(ImageMark::External, static_cast<std::int32_t>(Names.size()));
    Names.push_back(std::move(Name));
    Bytes.insert(Bytes.end(), 4, 0xFF);
}

void ProgramImage::Label(std::string Name)
{
    mark(ImageMark::Label, static_cast<std::int32_t>(Names.size()));
    Names.push_back(std::move(Name));
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Image index of code address 0.
constexpr std::int64_t kBase = 1;

// ---- writing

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

// Writes the text through a small buffer into Out, which goes to Sink (when
// there is one) whenever it holds PieceSize characters.
class TextWriter {
public:
    TextWriter(std::string& Out, const std::function<void(std::string_view)>* Sink, std::size_t PieceSize)
        : out_(Out), sink_(Sink), piece_(PieceSize)
    {
    }

    void run(const ProgramImage& img)
    {
        write(img);
        spill();
        if (sink_ && !out_.empty()) {
            (*sink_)(out_);
            out_.clear();
        }
    }

private:
    void write(const ProgramImage& img)
    {
        const std::size_t n = img.Bytes.size();
        // A text starts with a directive: a line break when the image starts
        // with code bytes (never so for the compiler's).
        if (n > 0 && (img.Records.empty() || img.Records.front().At > 0))
            put("\r\n", 2);
        std::size_t pos = 0;
        for (const ImageRecord& r : img.Records) {
            pos = bytes(img, pos, r.At);
            switch (r.Kind) {
            case ImageMark::Origin: mark("\r\n;", 3, r.Value); break;
            case ImageMark::Address:
                mark("*", 1, r.Value);
                pos = std::min(pos + 4, n);
                break;
            case ImageMark::FixUp: mark("\r\n^", 3, r.Value); break;
            case ImageMark::External:
                name('#', img, r.Value);
                pos = std::min(pos + 4, n);
                break;
            case ImageMark::Label: name('%', img, r.Value); break;
            case ImageMark::End: put("\r\n$\x1A", 4); return;
            }
        }
        bytes(img, pos, n);
    }

    std::size_t bytes(const ProgramImage& img, std::size_t from, std::size_t to)
    {
        to = std::min<std::size_t>(to, img.Bytes.size());
        const std::uint8_t* b = img.Bytes.data();
        while (from < to) {
            std::size_t room = (sizeof buf_ - n_) / 2;
            if (room == 0) {
                spill();
                room = sizeof buf_ / 2;
            }
            const std::size_t k = std::min(room, to - from);
            char* p = buf_ + n_;
            for (std::size_t i = 0; i < k; ++i)
                std::memcpy(p + 2 * i, &kHexPairs.text[2 * b[from + i]], 2);
            n_ += 2 * k;
            from += k;
        }
        return from;
    }

    void mark(const char* lead, std::size_t n, std::int32_t value)
    {
        char t[12];
        std::memcpy(t, lead, n);
        std::uint32_t u = static_cast<std::uint32_t>(value);
        for (int i = 7; i >= 0; --i) {
            t[n + static_cast<std::size_t>(i)] = kHex[u & 15];
            u >>= 4;
        }
        put(t, n + 8);
    }

    void name(char lead, const ProgramImage& img, std::int32_t index)
    {
        put(&lead, 1);
        if (index >= 0 && static_cast<std::size_t>(index) < img.Names.size()) {
            const std::string& s = img.Names[static_cast<std::size_t>(index)];
            put(s.data(), s.size());
        }
        put("\r\n", 2);
    }

    void put(const char* t, std::size_t n)
    {
        if (n_ + n > sizeof buf_) {
            spill();
            if (n > sizeof buf_) {
                out_.append(t, n);
                return;
            }
        }
        std::memcpy(buf_ + n_, t, n);
        n_ += n;
    }

    void spill()
    {
        out_.append(buf_, n_);
        n_ = 0;
        if (sink_ && out_.size() >= piece_) {
            (*sink_)(out_);
            out_.clear();
        }
    }

    std::string& out_;
    const std::function<void(std::string_view)>* sink_;
    std::size_t piece_;
    char buf_[4096];
    std::size_t n_ = 0;
};

// ---- the extent of the loaded code, checked as the loader fills it

std::string hex2(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

[[noreturn]] void rangeError(std::int64_t index)
{
    char b[24];
    std::snprintf(b, sizeof b, "%08llX", static_cast<unsigned long long>(index - kBase) & 0xFFFFFFFFull);
    throw FatalRunError(std::string("Loader: Address Out Of Range: $") + b);
}

[[noreturn]] void incomplete()
{
    throw FatalRunError("Loader: The program code is incomplete (it ends without the end mark)");
}

// Where bytes go next and how large the code has grown, both as image
// indexes: the checks the loader makes, in the order it makes them.
struct Extent {
    explicit Extent(std::size_t MaxSize) : max(static_cast<std::int64_t>(std::min<std::size_t>(MaxSize, INT64_MAX / 2))) {}

    std::int64_t max;
    std::int64_t size = kBase; // the end slot
    std::int64_t at = kBase;

    // N bytes stored from `at` on: a byte past the code's end is appended,
    // and none may be appended at or beyond `max`.
    void bytes(std::int64_t n)
    {
        const std::int64_t end = at + n;
        if (end > size) {
            const std::int64_t first = std::max(size, max);
            if (first < end)
                rangeError(first);
            size = end;
        }
        at = end;
    }

    void origin(std::int32_t codeAddress)
    {
        const std::int64_t a = static_cast<std::int64_t>(codeAddress) + kBase;
        if (a < 0)
            rangeError(a);
        if (a > size) {
            if (a > max)
                rangeError(a);
            size = a;
        }
        at = a;
    }

    // The index of the word a fix-up writes.
    std::int64_t fixUp(std::int32_t codeAddress) const
    {
        const std::int64_t a = static_cast<std::int64_t>(codeAddress) + kBase;
        if (a < 0 || a + 4 > size)
            rangeError(a);
        return a;
    }
};

// ---- reading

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

class TextReader {
public:
    TextReader(std::string_view Src, ProgramImage& Img, std::size_t MaxSize) : src_(Src), img_(Img), ext_(MaxSize) {}

    void run()
    {
        // The first character is always a directive.
        if (directive(next()))
            return;
        for (;;) {
            const unsigned char c = next();
            const int h = hexValue(c);
            if (h >= 0) {
                const int b = h * 16 + pairLow(c);
                ext_.bytes(1);
                img_.Byte(static_cast<std::uint8_t>(b));
            } else if (directive(c)) {
                return;
            }
        }
    }

private:
    // Only the end mark ends a text: one that stops before it was cut short.
    unsigned char next()
    {
        if (pos_ >= src_.size())
            incomplete();
        return static_cast<unsigned char>(src_[pos_++]);
    }

    int pairLow(unsigned char high)
    {
        const unsigned char c = next();
        const int v = hexValue(c);
        if (v < 0)
            throw FatalRunError("Loader: Bad Hex Byte: $" + hex2(high) + hex2(c));
        return v;
    }

    // Up to four hex pairs; a non-hex character ends the field and is consumed.
    std::int32_t address()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = next();
            const int h = hexValue(c);
            if (h < 0)
                break;
            v = (v << 8) | static_cast<std::uint32_t>(h * 16 + pairLow(c));
        }
        return static_cast<std::int32_t>(v);
    }

    // A name runs to the first control character, which is consumed.
    std::string name()
    {
        const std::size_t from = pos_;
        while (next() >= 32) {
        }
        return std::string(src_.substr(from, pos_ - 1 - from));
    }

    // Handles a non-hex character; true at the end directive.
    bool directive(unsigned char c)
    {
        switch (c) {
        case 13:
        case 10:
            return false;
        case ';': {
            const std::int32_t a = address();
            ext_.origin(a);
            img_.Origin(a);
            return false;
        }
        case '*': {
            const std::int32_t a = address();
            ext_.bytes(4);
            img_.Address(a);
            return false;
        }
        case '^': {
            const std::int32_t a = address();
            ext_.fixUp(a);
            img_.FixUp(a);
            return false;
        }
        case '#': {
            std::string n = name();
            ext_.bytes(4);
            img_.External(std::move(n));
            return false;
        }
        case '%':
            img_.Label(name());
            return false;
        case '$':
        case 26:
            img_.End();
            return true;
        default:
            throw FatalRunError("Loader: Bad Character: $" + hex2(c));
        }
    }

    std::string_view src_;
    ProgramImage& img_;
    Extent ext_;
    std::size_t pos_ = 0;
};

} // namespace

std::string ToI2LText(const ProgramImage& Image)
{
    std::string out;
    if (Image.Empty())
        return out;
    out.reserve(Image.Bytes.size() * 2 + Image.Records.size() * 11 + 16);
    TextWriter(out, nullptr, SIZE_MAX).run(Image);
    return out;
}

void WriteI2LText(const ProgramImage& Image, const std::function<void(std::string_view Piece)>& Sink,
                  std::size_t PieceSize)
{
    if (Image.Empty() || !Sink)
        return;
    std::string out;
    out.reserve(PieceSize + 4096);
    TextWriter(out, &Sink, PieceSize).run(Image);
}

ProgramImage ParseI2LText(std::string_view Text, std::size_t MaxLoadSize)
{
    ProgramImage img;
    if (Text.empty())
        return img;
    img.Bytes.reserve(Text.size() / 2);
    TextReader(Text, img, MaxLoadSize).run();
    return img;
}

void ImageToCode(const ProgramImage& Image, std::size_t MaxLoadSize, std::vector<std::uint8_t>& Code)
{
    Code.clear();
    const std::vector<std::uint8_t>& bytes = Image.Bytes;
    const std::size_t n = bytes.size();
    // First the checks, in load order, and the size the code grows to.
    Extent ext(MaxLoadSize);
    std::size_t pos = 0;
    bool ended = false;
    for (const ImageRecord& r : Image.Records) {
        if (r.Kind == ImageMark::Address || r.Kind == ImageMark::External || r.Kind == ImageMark::Label)
            continue; // their bytes are part of the runs
        const std::size_t to = std::max(pos, std::min<std::size_t>(r.At, n));
        ext.bytes(static_cast<std::int64_t>(to - pos));
        pos = to;
        if (r.Kind == ImageMark::Origin) {
            ext.origin(r.Value);
        } else if (r.Kind == ImageMark::FixUp) {
            ext.fixUp(r.Value);
        } else {
            ended = true;
            break;
        }
    }
    if (!ended) {
        ext.bytes(static_cast<std::int64_t>(n - pos));
        incomplete();
    }
    try {
        Code.assign(static_cast<std::size_t>(ext.size), 0);
    } catch (const std::bad_alloc&) {
        rangeError(ext.size);
    }
    // Then the runs of bytes and the fix-ups.
    std::uint8_t* code = Code.data();
    std::int64_t at = kBase;
    pos = 0;
    for (const ImageRecord& r : Image.Records) {
        if (r.Kind == ImageMark::Address || r.Kind == ImageMark::External || r.Kind == ImageMark::Label)
            continue;
        const std::size_t to = std::max(pos, std::min<std::size_t>(r.At, n));
        if (to > pos)
            std::memcpy(code + at, bytes.data() + pos, to - pos);
        at += static_cast<std::int64_t>(to - pos);
        pos = to;
        if (r.Kind == ImageMark::Origin) {
            at = static_cast<std::int64_t>(r.Value) + kBase;
        } else if (r.Kind == ImageMark::FixUp) {
            const std::uint32_t w = static_cast<std::uint32_t>(at);
            std::uint8_t* p = code + static_cast<std::int64_t>(r.Value) + kBase;
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<std::uint8_t>(w >> (8 * i));
        } else {
            break;
        }
    }
}

} // namespace atov
