// The framing of protocol messages on any bytes.
#include "cli/JsonRpc.h"

#include <gtest/gtest.h>

#include <random>

namespace atov::cli::rpc {
namespace {

// Drains every complete body the parser holds. take returns false once no whole message is
// buffered.
std::vector<std::string> bodies(FrameParser& p)
{
    std::vector<std::string> out;
    for (std::string b; p.take(b);) out.push_back(b);
    return out;
}

TEST(FrameParser, CutsMessagesWhateverPiecesTheyArriveIn)
{
    // The middle frame has a lower-case header name, spaces around its value and an extra header,
    // so matching must ignore case, trim the value and skip other headers. The 7 is the length of
    // {"b":2}.
    const std::string stream = Frame(Json{{"a", 1}}) + "content-length:  7 \r\nContent-Type: x\r\n\r\n{\"b\":2}" +
                               Frame(Json{{"text", "\xc3\xa9"}});
    // Whole, and byte by byte.
    FrameParser whole;
    whole.feed(stream);
    EXPECT_EQ(bodies(whole), (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "{\"text\":\"\xc3\xa9\"}"}));
    FrameParser bytes;
    std::vector<std::string> got;
    // Feeding one byte at a time and draining after each one must still yield all three messages.
    for (char c : stream) {
        bytes.feed(std::string_view(&c, 1));
        for (std::string& b : bodies(bytes)) got.push_back(b);
    }
    EXPECT_EQ(got.size(), 3u);
}

TEST(FrameParser, DropsWhatCannotBeAMessageAndGoesOn)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no length", "Content-Type: x\r\n\r\n"},
        {"a length that is no number", "Content-Length: 12a\r\n\r\n"},
        {"a negative length", "Content-Length: -5\r\n\r\n"},
        {"a length too long to read", "Content-Length: 9999999999999\r\n\r\n"},
        {"a body past the limit", "Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n\r\n" + std::string(kMaxBody + 1, 'x')},
        {"a header that never ends", std::string(kMaxHeader + 10, 'h')},
    };
    // After each malformed input a well-formed frame must still come through, and the bad input
    // must have been counted as dropped.
    for (const auto& c : cases) {
        FrameParser p;
        p.feed(c.bytes);
        EXPECT_TRUE(bodies(p).empty()) << c.what;
        p.feed(Frame(Json{{"ok", true}}));
        EXPECT_EQ(bodies(p), std::vector<std::string>{"{\"ok\":true}"}) << c.what;
        EXPECT_GE(p.dropped(), 1u) << c.what;
    }
}

TEST(FrameParser, RandomBytesNeverStopIt)
{
    // A fixed seed makes the random stream, and any failure, repeatable.
    std::mt19937 rng(7);
    FrameParser p;
    for (int i = 0; i < 2000; ++i) {
        std::string junk(rng() % 200, '\0');
        // Characters are drawn from the first 29 of the literal, so the junk is made of
        // header-like pieces: names, digits and line ends.
        for (char& c : junk) c = "Content-Length: 0123456789\r\n{}"[rng() % 29];
        p.feed(junk);
        bodies(p);
    }
    // After an aligned message the stream is read again: a run of blank lines
    // ends whatever header block was open.
    p.feed("\r\n\r\n" + Frame(Json{{"last", 1}}));
    // Junk can produce bodies of its own, so only the last one is checked.
    std::vector<std::string> got = bodies(p);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "{\"last\":1}");
}

TEST(Utf8, OutputIsCutOnlyBetweenCharacters)
{
    std::string pending;
    // The result is the longest part of the pending bytes plus the input that ends on a whole
    // character, and the rest stays pending. Here "\xc3" begins a two-byte character, so it is
    // held back.
    EXPECT_EQ(TakeWholeUtf8(pending, "ab\xc3"), "ab");
    // "\xa9" completes é, while "\xe2\x94" is two bytes of a three-byte character and waits.
    EXPECT_EQ(TakeWholeUtf8(pending, "\xa9\xe2\x94"), "\xc3\xa9");
    EXPECT_EQ(TakeWholeUtf8(pending, "\x80z"), "\xe2\x94\x80z");
    EXPECT_TRUE(pending.empty());
    // Invalid bytes in a message are replaced, never thrown.
    EXPECT_NE(Frame(Json{{"t", std::string("\xff")}}).find("\xef\xbf\xbd"), std::string::npos);
}

} // namespace
} // namespace atov::cli::rpc
