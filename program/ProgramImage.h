#pragma once
// The compiled program as a value: the bytes the loader stores, in the order
// it stores them, and the directives of the I2L code text, each with the
// place in that byte stream where it stands. The compiler makes an image,
// the loader copies it into a machine's code (runs of bytes, then the
// fix-ups); the I2L code text (`.i2l` files, the stored code of stand-alone
// programs, the windows that show it) is written from an image and read
// into one.
//
// The text: hex byte pairs and the directives ';' origin, '*' relocated
// address, '^' fix-up, '#' external reference, '%' label, '$' or Ctrl-Z end
// (CR and LF are ignored). The text written from an image is the compiler's
// own form (upper-case digits, eight-digit addresses, line breaks before
// ';', '^' and the end, after names), so reading a text and writing it again
// gives that form, and writing an image and reading it back gives the same
// image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

enum class ImageMark : std::uint8_t {
    Origin,   // ';': bytes go on at code address Value
    Address,  // '*': the four bytes at At hold code address Value, relocated (Value + 1)
    FixUp,    // '^': the word at code address Value gets the address bytes go on at, relocated
    External, // '#': the four bytes at At hold FF FF FF FF; Names[Value] is the name
    Label,    // '%': Names[Value] is the name; stores nothing
    End,      // '$': the end of the code; nothing after it counts
};

struct ImageRecord {
    std::uint32_t At = 0;   // position in Bytes: the bytes before it come first
    std::int32_t Value = 0;
    ImageMark Kind = ImageMark::End;
    bool operator==(const ImageRecord&) const = default;
};

struct ProgramImage {
    std::vector<std::uint8_t> Bytes;
    std::vector<ImageRecord> Records;
    std::vector<std::string> Names;

    // Nothing compiled (a failed compile, an empty text).
    bool Empty() const { return Bytes.empty() && Records.empty(); }
    void Clear();
    bool operator==(const ProgramImage&) const = default;

    // Building, in load order.
    void Origin(std::int32_t CodeAddress) { mark(ImageMark::Origin, CodeAddress); }
    void Byte(std::uint8_t B) { Bytes.push_back(B); }
    void Address(std::int32_t CodeAddress);
    void FixUp(std::int32_t CodeAddress) { mark(ImageMark::FixUp, CodeAddress); }
    void External(std::string Name);
    void Label(std::string Name);
    void End() { mark(ImageMark::End, 0); }

    void mark(ImageMark Kind, std::int32_t Value)
    {
        Records.push_back({static_cast<std::uint32_t>(Bytes.size()), Value, Kind});
    }
};

// The I2L code text of Image ("" for an empty image).
std::string ToI2LText(const ProgramImage& Image);
// The same text handed to Sink in pieces, in order: each but the last of
// PieceSize characters or a few thousand more (a large program's text is
// never held at once).
void WriteI2LText(const ProgramImage& Image, const std::function<void(std::string_view Piece)>& Sink,
                  std::size_t PieceSize = 64 * 1024);

// Writes the code text of an image handed over in parts, each part's bytes
// and records following the last part's (its record positions counted from
// its own first byte): the pieces handed to Sink make up the text of the
// parts joined into one image, each but the last of PieceSize characters or
// a few thousand more. The compiler writes the text of a large program this
// way while it makes the code, so that neither is ever held whole.
class I2LTextWriter {
public:
    explicit I2LTextWriter(std::function<void(std::string_view Piece)> Sink, std::size_t PieceSize = 64 * 1024);
    ~I2LTextWriter();
    I2LTextWriter(const I2LTextWriter&) = delete;
    I2LTextWriter& operator=(const I2LTextWriter&) = delete;

    void write(const std::uint8_t* Bytes, std::size_t Count, const std::vector<ImageRecord>& Records,
               const std::vector<std::string>& Names);
    void write(const ProgramImage& Part) { write(Part.Bytes.data(), Part.Bytes.size(), Part.Records, Part.Names); }
    // Hands over the rest of the text; nothing is written after it (nor
    // after the end mark).
    void finish();

private:
    static constexpr std::size_t kSlack = 4096;  // a piece may run this far past PieceSize
    static constexpr std::size_t kOverrun = 32;  // the hex digits are written sixteen bytes at a time
    std::size_t bytes(const std::uint8_t* b, std::size_t from, std::size_t to);
    std::size_t skip(std::size_t pos, std::size_t count);
    void mark(const char* lead, std::size_t n, std::int32_t value);
    void name(char lead, const std::vector<std::string>& names, std::int32_t index);
    void put(const char* t, std::size_t n);
    void spill();

    std::function<void(std::string_view)> sink_;
    std::size_t piece_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_;
    std::size_t n_ = 0;
    std::size_t skip_ = 0; // bytes of the next part an address or external stands for
    bool started_ = false;
    bool ended_ = false;
};

// Reads I2L code text into an image; an empty text gives an empty image. A
// malformed text raises FatalRunError, the first fault in the text first:
// "Loader: Bad Character: $3F", "Loader: Bad Hex Byte: $..",
// "Loader: Address Out Of Range: $........" (also for code that would reach
// beyond MaxLoadSize bytes of image) and, for a text that stops before its
// end mark, "Loader: The program code is incomplete ...".
ProgramImage ParseI2LText(std::string_view Text, std::size_t MaxLoadSize);

// The loaded code of Image: index 0 holds the end slot (0), code address 0
// is index 1. Raises what ParseI2LText raises for the image's text (an
// address out of range, code beyond MaxLoadSize, no end mark); Code is then
// left empty.
void ImageToCode(const ProgramImage& Image, std::size_t MaxLoadSize, std::vector<std::uint8_t>& Code);

} // namespace atov
