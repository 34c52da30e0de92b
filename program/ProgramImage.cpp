#include "program/ProgramImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The eight hex digits of V, most significant first, as the bytes of a
// word in memory order.
inline std::uint64_t hexWord(std::uint32_t v)
{
    // one nibble a byte, the least significant in the lowest byte
    std::uint64_t x = v;
    x = ((x & 0xFFFF0000u) << 16) | (x & 0xFFFFu);
    x = ((x & 0x0000FF000000FF00ull) << 8) | (x & 0x000000FF000000FFull);
    x = ((x & 0x00F000F000F000F0ull) << 4) | (x & 0x000F000F000F000Full);
    // '0' + n, and 7 more from 10 on ('A')
    const std::uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    x += 0x3030303030303030ull + letters * 7;
    return __builtin_bswap64(x);
}

// The hex text of N bytes at Out (2 * N characters; up to 32 more may be
// overwritten): sixteen bytes at a time.
inline void hexRun(char* out, const std::uint8_t* b, std::size_t n)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letters = _mm_set1_epi8('A' - '0' - 10);
    auto put16 = [&](char* o, __m128i v) {
        auto digits = [&](__m128i d) {
            return _mm_add_epi8(_mm_add_epi8(d, zero), _mm_and_si128(_mm_cmpgt_epi8(d, nine), letters));
        };
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
        const __m128i lo = _mm_and_si128(v, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), digits(_mm_unpacklo_epi8(hi, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), digits(_mm_unpackhi_epi8(hi, lo)));
    };
    if (n >= 16) {
        // whole blocks, then the last sixteen bytes again (overlapping)
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
            put16(out + 2 * i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        if (i < n)
            put16(out + 2 * (n - 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n - 16)));
        return;
    }
    // a short run: gathered with two loads that overlap, never past its end
    alignas(16) std::uint8_t t[16] = {};
    if (n >= 8) {
        std::memcpy(t, b, 8);
        std::memcpy(t + n - 8, b + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(t, b, 4);
        std::memcpy(t + n - 4, b + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            t[i] = b[i];
    }
    put16(out, _mm_load_si128(reinterpret_cast<const __m128i*>(t)));
#else
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[b[i] >> 4];
        out[2 * i + 1] = kHex[b[i] & 15];
    }
#endif
}

} // namespace

// The text goes straight into one buffer of PieceSize characters and a few
// thousand more, handed to the sink whenever it holds PieceSize.
I2LTextWriter::I2LTextWriter(std::function<void(std::string_view Piece)> Sink, std::size_t PieceSize)
    : sink_(std::move(Sink)), piece_(std::max<std::size_t>(PieceSize, 1)),
      buf_(new char[piece_ + kSlack + kOverrun]), cap_(piece_ + kSlack)
{
}

I2LTextWriter::~I2LTextWriter() = default;

void I2LTextWriter::write(const std::uint8_t* Bytes, std::size_t Count, const std::vector<ImageRecord>& Records,
                          const std::vector<std::string>& Names)
{
    if (ended_)
        return;
    // A text starts with a directive: a line break when the image starts
    // with code bytes (never so for the compiler's).
    if (!started_ && (Count > 0 || !Records.empty())) {
        started_ = true;
        if (Count > 0 && (Records.empty() || Records.front().At > 0))
            put("\r\n", 2);
    }
    // The four bytes an address or external stands for may run on into
    // this part.
    std::size_t pos = std::min(skip_, Count);
    skip_ -= pos;
    for (const ImageRecord& r : Records) {
        const std::size_t at = std::min<std::size_t>(r.At, Count);
        if (at > pos && at - pos <= 16) {
            // the common short run between two records (n_ is below piece_:
            // the slack holds it)
            hexRun(buf_.get() + n_, Bytes + pos, at - pos);
            n_ += 2 * (at - pos);
            pos = at;
            if (n_ >= piece_)
                spill();
        } else {
            pos = bytes(Bytes, pos, at);
        }
        switch (r.Kind) {
        case ImageMark::Origin: mark("\r\n;", 3, r.Value); break;
        case ImageMark::Address:
            mark("*", 1, r.Value);
            pos = skip(pos, Count);
            break;
        case ImageMark::FixUp: mark("\r\n^", 3, r.Value); break;
        case ImageMark::External:
            name('#', Names, r.Value);
            pos = skip(pos, Count);
            break;
        case ImageMark::Label: name('%', Names, r.Value); break;
        case ImageMark::End:
            put("\r\n$\x1A", 4);
            ended_ = true;
            return;
        }
    }
    bytes(Bytes, pos, Count);
}

void I2LTextWriter::finish()
{
    if (n_ > 0)
        sink_(std::string_view(buf_.get(), n_));
    n_ = 0;
    ended_ = true;
}

std::size_t I2LTextWriter::skip(std::size_t pos, std::size_t count)
{
    const std::size_t to = std::min(pos + 4, count);
    skip_ = pos + 4 - to;
    return to;
}

std::size_t I2LTextWriter::bytes(const std::uint8_t* b, std::size_t from, std::size_t to)
{
    while (from < to) {
        const std::size_t k = std::min((cap_ - n_) / 2, to - from);
        hexRun(buf_.get() + n_, b + from, k);
        n_ += 2 * k;
        from += k;
        if (n_ >= piece_)
            spill();
    }
    return from;
}

[[gnu::always_inline]] inline void I2LTextWriter::mark(const char* lead, std::size_t n, std::int32_t value)
{
    // n_ is below piece_: the slack holds a mark
    char* p = buf_.get() + n_;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = lead[i];
    const std::uint64_t digits = hexWord(static_cast<std::uint32_t>(value));
    std::memcpy(p + n, &digits, 8);
    n_ += n + 8;
    if (n_ >= piece_)
        spill();
}

void I2LTextWriter::name(char lead, const std::vector<std::string>& names, std::int32_t index)
{
    put(&lead, 1);
    if (index >= 0 && static_cast<std::size_t>(index) < names.size()) {
        const std::string& s = names[static_cast<std::size_t>(index)];
        put(s.data(), s.size());
    }
    put("\r\n", 2);
}

void I2LTextWriter::put(const char* t, std::size_t n)
{
    while (n > 0) {
        const std::size_t k = std::min(cap_ - n_, n);
        std::memcpy(buf_.get() + n_, t, k);
        n_ += k;
        t += k;
        n -= k;
        if (n_ >= piece_)
            spill();
    }
}

void I2LTextWriter::spill()
{
    sink_(std::string_view(buf_.get(), n_));
    n_ = 0;
}

namespace {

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
    I2LTextWriter w([&out](std::string_view piece) { out.append(piece); });
    w.write(Image);
    w.finish();
    return out;
}

void WriteI2LText(const ProgramImage& Image, const std::function<void(std::string_view Piece)>& Sink,
                  std::size_t PieceSize)
{
    if (Image.Empty() || !Sink)
        return;
    I2LTextWriter w(Sink, PieceSize);
    w.write(Image);
    w.finish();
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
