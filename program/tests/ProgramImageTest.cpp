// The program image: the code text written from it and read into it, and
// the code it loads to.
#include "program/ProgramImage.h"

#include <gtest/gtest.h>

#include "platform/Errors.h"

namespace atov {
namespace {

constexpr std::size_t kMax = std::size_t{1} << 20;

std::vector<std::uint8_t> bytes(std::initializer_list<int> l)
{
    std::vector<std::uint8_t> v;
    for (int b : l)
        v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FatalRunError& e) {
        return e.what();
    }
    return "no error";
}

// An image built as the compiler builds one: every directive once.
ProgramImage everyDirective()
{
    ProgramImage img;
    img.Origin(0);
    img.Byte(0x07);
    img.Address(0x10);
    img.Label("Proc");
    img.Byte(0x0B);
    img.External("Far");
    img.Origin(0x20);
    img.FixUp(1);
    img.Byte(0xA5);
    img.End();
    return img;
}

TEST(ProgramImage, WritesTheCompilersText)
{
    EXPECT_EQ(ToI2LText(everyDirective()), "\r\n;0000000007*00000010%Proc\r\n0B#Far\r\n"
                                            "\r\n;00000020\r\n^00000001A5\r\n$\x1A");
    EXPECT_EQ(ToI2LText(ProgramImage{}), "");
    // A text always starts with a directive.
    ProgramImage bare;
    bare.Byte(1);
    bare.End();
    EXPECT_EQ(ToI2LText(bare), "\r\n01\r\n$\x1A");
}

TEST(ProgramImage, LoadsToItsCode)
{
    std::vector<std::uint8_t> code;
    ImageToCode(everyDirective(), kMax, code);
    std::vector<std::uint8_t> want(0x22, 0);
    const auto put = [&](std::size_t at, std::vector<std::uint8_t> b) { std::copy(b.begin(), b.end(), want.begin() + at); };
    put(1, bytes({0x07, 0x11, 0, 0, 0, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF}));
    put(2, bytes({0x21, 0, 0, 0})); // the fix-up: the relocated address bytes went on at
    put(0x21, bytes({0xA5}));
    EXPECT_EQ(code, want);
}

TEST(ProgramImage, TextAndImageBothWays)
{
    const ProgramImage img = everyDirective();
    EXPECT_EQ(ParseI2LText(ToI2LText(img), kMax), img);
    // Any text that reads is written back in the compiler's form, which reads
    // to the same image again.
    const char* texts[] = {
        ";0000000001\r02$",
        "\r\n;00000000ab0cDe$ignored",
        ";12\r06\x1A",
        "*12;0000000005#Na$me\x1A%\t0102$",
        "\n0102030405^00000000\r\n%x\r\n$",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const ProgramImage a = ParseI2LText(t, kMax);
        const std::string canonical = ToI2LText(a);
        EXPECT_EQ(ParseI2LText(canonical, kMax), a);
        EXPECT_EQ(ToI2LText(ParseI2LText(canonical, kMax)), canonical);
        std::vector<std::uint8_t> c1, c2;
        ImageToCode(a, kMax, c1);
        ImageToCode(ParseI2LText(canonical, kMax), kMax, c2);
        EXPECT_EQ(c1, c2);
    }
    EXPECT_TRUE(ParseI2LText("", kMax).Empty());
}

TEST(ProgramImage, PiecesMakeTheText)
{
    ProgramImage img;
    img.Origin(0);
    for (int i = 0; i < 5000; ++i) {
        img.Byte(static_cast<std::uint8_t>(i));
        if (i % 7 == 0)
            img.Address(i);
        if (i % 500 == 0)
            img.Origin(i);
    }
    img.End();
    std::vector<std::string> pieces;
    WriteI2LText(img, [&](std::string_view p) { pieces.emplace_back(p); }, 1000);
    std::string joined;
    for (const std::string& p : pieces)
        joined += p;
    EXPECT_EQ(joined, ToI2LText(img));
    ASSERT_GT(pieces.size(), 2u);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_GE(pieces[i].size(), 1000u);
        EXPECT_LE(pieces[i].size(), 1000u + 4096u);
    }
}

// An image handed to the writer in parts, cut at any byte (also inside the
// four bytes an address or external stands for) with the records at the cut
// on either side, writes the text of the whole; so do three parts, and runs
// of every length around the sixteen bytes converted at once.
TEST(ProgramImage, PartsMakeTheText)
{
    ProgramImage img;
    img.Origin(0);
    for (int i = 0; i < 40; ++i)
        img.Byte(static_cast<std::uint8_t>(i * 37));
    img.Address(0x1234);
    img.Byte(0x9F);
    img.External("Far");
    img.Label("Here");
    img.FixUp(3);
    for (int i = 0; i < 17; ++i)
        img.Byte(static_cast<std::uint8_t>(255 - i));
    img.Origin(0x40);
    img.Byte(0x0A);
    img.End();
    img.Byte(0x55); // after the end mark: not written
    const std::string whole = ToI2LText(img);
    ASSERT_NE(whole.find("*00001234"), std::string::npos);

    // the part of img from byte `from` (records from index `r0`) to byte `to` (records before `r1`)
    auto part = [&](std::size_t from, std::size_t to, std::size_t r0, std::size_t r1) {
        ProgramImage p;
        p.Bytes.assign(img.Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       img.Bytes.begin() + static_cast<std::ptrdiff_t>(to));
        for (std::size_t i = r0; i < r1; ++i) {
            ImageRecord r = img.Records[i];
            r.At -= static_cast<std::uint32_t>(from);
            p.Records.push_back(r);
        }
        p.Names = img.Names;
        return p;
    };
    auto firstAt = [&](std::size_t at, bool before) {
        std::size_t i = 0;
        while (i < img.Records.size() && (img.Records[i].At < at || (!before && img.Records[i].At == at)))
            ++i;
        return i;
    };
    const std::size_t n = img.Bytes.size(), nr = img.Records.size();
    for (std::size_t cut = 0; cut <= n; ++cut)
        for (bool before : {true, false}) {
            const std::size_t r = firstAt(cut, before);
            std::string text;
            I2LTextWriter w([&](std::string_view piece) { text += piece; }, 7);
            w.write(part(0, cut, 0, r));
            w.write(part(cut, n, r, nr));
            w.finish();
            ASSERT_EQ(text, whole) << "cut at " << cut << (before ? " before" : " after") << " its records";
        }
    for (std::size_t a = 0; a <= n; a += 3)
        for (std::size_t b = a; b <= n; b += 5) {
            std::string text;
            I2LTextWriter w([&](std::string_view piece) { text += piece; });
            w.write(part(0, a, 0, firstAt(a, true)));
            w.write(part(a, b, firstAt(a, true), firstAt(b, true)));
            w.write(part(b, n, firstAt(b, true), nr));
            w.finish();
            ASSERT_EQ(text, whole) << "cut at " << a << " and " << b;
        }

    std::string expected = "\r\n;00000000";
    ProgramImage run;
    run.Origin(0);
    for (int i = 0; i < 50; ++i) {
        const std::string text = ToI2LText(run) ;
        ASSERT_EQ(text, expected) << i << " bytes";
        const auto b = static_cast<std::uint8_t>(i * 73 + 5);
        run.Byte(b);
        expected += "0123456789ABCDEF"[b >> 4];
        expected += "0123456789ABCDEF"[b & 15];
    }
}

// The first fault in the text is the one reported, whether the text or the
// code it loads to is at fault.
TEST(ProgramImage, FirstFaultFirst)
{
    struct Case {
        std::string text;
        std::size_t max;
        std::string message;
    };
    const Case cases[] = {
        {";00000010^00000100?", kMax, "Loader: Address Out Of Range: $00000100"},
        {";00000000?^00000100", kMax, "Loader: Bad Character: $3F"},
        {";000000000102030405", 4, "Loader: Address Out Of Range: $00000003"},
        {";00000000*00000000", 3, "Loader: Address Out Of Range: $00000002"},
        {";00000000#name", 3, "Loader: The program code is incomplete (it ends without the end mark)"},
        {";00000000#name\r$", 3, "Loader: Address Out Of Range: $00000002"},
        {";00000004$", 4, "Loader: Address Out Of Range: $00000004"},
        {";FFFFFFFE$", kMax, "Loader: Address Out Of Range: $FFFFFFFE"},
        {";00000003;00000000^00000000$", kMax, "Loader: Address Out Of Range: $00000000"},
        {";000000000G", 0, "Loader: Bad Hex Byte: $3047"},
        {";0000000001", 0, "Loader: Address Out Of Range: $00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { ParseI2LText(c.text, c.max); }), c.message);
    }
}

// An image that did not come from a text is checked as its text would be.
TEST(ProgramImage, LoadChecksTheImage)
{
    ProgramImage img;
    img.Origin(0);
    for (int i = 0; i < 8; ++i)
        img.Byte(1);
    std::vector<std::uint8_t> code{9, 9};
    EXPECT_EQ(errorOf([&] { ImageToCode(img, kMax, code); }),
              "Loader: The program code is incomplete (it ends without the end mark)");
    EXPECT_TRUE(code.empty());
    img.End();
    EXPECT_EQ(errorOf([&] { ImageToCode(img, 6, code); }), "Loader: Address Out Of Range: $00000005");
    EXPECT_EQ(errorOf([&] { ParseI2LText(ToI2LText(img), 6); }), "Loader: Address Out Of Range: $00000005");
    ImageToCode(img, 9, code);
    EXPECT_EQ(code.size(), 9u);
    EXPECT_EQ(ParseI2LText(";00000003$", 4).Records.size(), 2u); // the code may fill the bound
    // Nothing after the end counts.
    img.Byte(7);
    img.FixUp(100);
    ImageToCode(img, 9, code);
    EXPECT_EQ(code, bytes({0, 1, 1, 1, 1, 1, 1, 1, 1}));
}

} // namespace
} // namespace atov
