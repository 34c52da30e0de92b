// The I2L code text loader.
#include "TestProgram.h"

namespace atov::test {
namespace {

// Copies the loaded code into a plain byte vector so it can be compared with the expected images
// and printed on failure.
std::vector<std::uint8_t> Bytes(const TCodeArray& c) { return {c.begin(), c.end()}; }

class LoaderTest : public RuntimeFixture {};

// Builds a byte vector from int literals, keeping the low 8 bits of each.
std::vector<std::uint8_t> bytes(std::initializer_list<int> l)
{
    std::vector<std::uint8_t> v;
    for (int b : l)
        v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

TEST_F(LoaderTest, Directives)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint8_t> image;
    };
    // Code starts at image byte 1 (BaseAddress 1) and byte 0 stays 0. A ';' with eight hex digits
    // sets the origin, and the hex pairs after it are stored from there. A '$' or Ctrl-Z ends the
    // text, and anything after it is ignored. An origin with no bytes after it does not lengthen
    // the code, so the overwrite case stays 4 bytes.
    const std::vector<Case> cases = {
        {"only end", "\r\n$", bytes({0})},
        {"ctrl-z ends", "\r\n;000000000102\x1A" "0304", bytes({0, 1, 2})},
        {"worked example", "\r\n;000000000B34120000\r\n$\x1A", bytes({0, 0x0B, 0x34, 0x12, 0, 0})},
        {"lowercase hex", "\r\n;00000000ab0cDe$", bytes({0, 0xAB, 0x0C, 0xDE})},
        {"origin leaves a zero gap", ";0000000011;0000000422$", bytes({0, 0x11, 0, 0, 0, 0x22})},
        {"origin back overwrites", ";00000000414243;00000002C3\r\n;00000003$", bytes({0, 0x41, 0x42, 0xC3})},
        {"fix-up does not move", ";000000000700000000\r\n^000000010102$", bytes({0, 7, 6, 0, 0, 0, 1, 2})},
        {"relocated address", ";0000000007*00000010$", bytes({0, 7, 0x11, 0, 0, 0})},
        {"external reference", ";0000000005#Name$x\r\n06$", bytes({0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 6})},
        {"label with dollar", ";00000000%Pro$c\r\n06$", bytes({0, 6})},
    };
    // Worked for "fix-up does not move": 07 and four zeros fill code 0..4, so the position is 5;
    // '^00000001' writes 5 + 1 = 6 as a little-endian word at code 1 (image byte 2), and 01 02
    // continue at code 5 and 6. '*00000010' stores 0x10 + 1 = 0x11. '#' stores four 0xFF bytes,
    // and both '#' and '%' skip the rest of the line, '$' included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TI2LProgram prog;
        ASSERT_TRUE(LoadI2LCode(M, c.text, prog));
        EXPECT_TRUE(prog.Loaded);
        EXPECT_EQ(prog.BaseAddress, 1);
        EXPECT_EQ(Bytes(prog.Code), c.image);
    }
}

// Code address 0x12 is image byte 0x13, so the image is 0x14 bytes long with 06 as its last byte.
TEST_F(LoaderTest, ShortAddressFieldEndsAtNonHexCharacter)
{
    // ";12" followed by CR: the field is one pair (0x12) and the CR is consumed with it.
    TI2LProgram prog;
    ASSERT_TRUE(LoadI2LCode(M, ";12\r06$", prog));
    ASSERT_EQ(prog.Code.size(), 0x14u);
    EXPECT_EQ(prog.Code[0x13], 6);
}

// An empty text is a failed load that also clears what the program held before.
TEST_F(LoaderTest, EmptyTextLoadsNothing)
{
    TI2LProgram prog;
    prog.Code = {1, 2, 3};
    prog.Loaded = true;
    EXPECT_FALSE(LoadI2LCode(M, "", prog));
    EXPECT_FALSE(prog.Loaded);
    EXPECT_TRUE(prog.Code.empty());
}

TEST_F(LoaderTest, Errors)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // A message shows the offending character's code, both characters of a bad pair, or the
    // out-of-range address in hex. A text that runs out before '$', whether mid-pair or inside a
    // label, is incomplete. The NUL case needs the explicit length 13, because a plain literal
    // would end at the NUL.
    const std::vector<Case> cases = {
        {"\r\n;00000000?", "Loader: Bad Character: $3F"},
        {"\r\n;0000000001", "Loader: The program code is incomplete (it ends without the end mark)"},
        {"\r\n;00000000012", "Loader: The program code is incomplete (it ends without the end mark)"},
        {"\r\n;00000000%name", "Loader: The program code is incomplete (it ends without the end mark)"},
        {std::string("\r\n;00000000\0$", 13), "Loader: Bad Character: $00"}, // a NUL inside the text
        {"01$", "Loader: Bad Character: $30"},             // first character is never a byte
        {";000000000G$", "Loader: Bad Hex Byte: $3047"},
        {";00000000^00000010$", "Loader: Address Out Of Range: $00000010"},
        {";80000000$", "Loader: Address Out Of Range: $80000000"},
        {";7FFFFFF0$", "Loader: Address Out Of Range: $7FFFFFF0"}, // beyond the largest code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TI2LProgram prog;
        try {
            LoadI2LCode(M, c.text, prog);
            ADD_FAILURE() << "no error";
        } catch (const FatalRunError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Loaded stays false whenever the load raises an error.
        EXPECT_FALSE(prog.Loaded);
    }
}

// A successful load clears both run flags and LastPC; a failing one still leaves LastPC at 0.
TEST_F(LoaderTest, LoadResetsRunFlagsAndLastPC)
{
    M.ReRunFlag = M.CloseOnTerminate = true;
    M.LastPC = 1234;
    TI2LProgram prog;
    ASSERT_TRUE(LoadI2LCode(M, "\r\n$", prog));
    EXPECT_FALSE(M.ReRunFlag);
    EXPECT_FALSE(M.CloseOnTerminate);
    EXPECT_EQ(M.LastPC, 0);
    M.LastPC = 99;
    EXPECT_THROW(LoadI2LCode(M, "?", prog), FatalRunError);
    EXPECT_EQ(M.LastPC, 0); // a loader error never maps to a stale position
}

// Renders each byte of s as two uppercase hex digits, the form the loader reads; b holds the two
// digits and the terminating NUL.
std::string hexOf(const std::string& s)
{
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X", c);
        r += b;
    }
    return r;
}

// The placeholder program of the stand-alone runner.
const std::string& placeholderText()
{
    // Each '^' line patches the jump written earlier with a '*' operand, using the position
    // reached at that point. The one-byte ';' lines rewrite each string's last character with bit
    // 7 set.
    static const std::string t = ";0000000007*00000000\r\n"
                                 "^00000001090C000000240007*00000000\r\n"
                                 ";00000011" + hexOf("Program Injection Failure (32)") + "\r\n"
                                 ";0000002EA9\r\n"
                                 ";0000002F\r\n"
                                 "^0000000D0B*000000110C0C24000C09240007*00000000\r\n"
                                 ";00000041" + hexOf("Hit any key to close") + "\r\n"
                                 ";00000054E5\r\n"
                                 ";00000055\r\n"
                                 "^0000003D0B*000000410C0C24000C0924010C0703000800000006$\x1A";
    return t;
}

TEST_F(LoaderTest, PlaceholderProgramLoadsToItsBytes)
{
    // Code address a is image byte a + 1, so every stored address is one higher (JMP 5 holds 06);
    // the last put covers code 0x55..0x6A, so the image is 0x6C bytes long.
    std::vector<std::uint8_t> want(0x6C, 0);
    auto put = [&](int codeAddr, std::initializer_list<int> l) {
        for (int b : l)
            want[static_cast<std::size_t>(1 + codeAddr++)] = static_cast<std::uint8_t>(b);
    };
    auto putStr = [&](int codeAddr, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i)
            want[static_cast<std::size_t>(1 + codeAddr) + i] = static_cast<std::uint8_t>(s[i]);
        // The last character is at image byte 1 + codeAddr + size - 1 = codeAddr + size; it gets
        // bit 7, as the text's one-byte rewrite gives it.
        want[static_cast<std::size_t>(codeAddr) + s.size()] |= 0x80;
    };
    put(0x00, {0x07, 0x06, 0, 0, 0});           // JMP 5
    put(0x05, {0x09, 0x0C, 0, 0, 0});           // HPI 12
    put(0x0A, {0x24, 0x00});                    // IMS 0
    put(0x0C, {0x07, 0x30, 0, 0, 0});           // JMP 2F
    putStr(0x11, "Program Injection Failure (32)");
    // 0x12 is the '*00000011' address plus one; the final JMP operand 0x56 comes from the last
    // '^0000003D' line, written at position 0x55.
    put(0x2F, {0x0B, 0x12, 0, 0, 0, 0x0C, 0x0C, 0x24, 0x00, 0x0C, 0x09, 0x24, 0x00, 0x07, 0x56, 0, 0, 0});
    putStr(0x41, "Hit any key to close");
    put(0x55, {0x0B, 0x42, 0, 0, 0, 0x0C, 0x0C, 0x24, 0x00, 0x0C, 0x09, 0x24, 0x01, 0x0C, 0x07,
               0x03, 0x00, 0x08, 0, 0, 0, 0x06});

    TI2LProgram prog;
    ASSERT_TRUE(LoadI2LCode(M, placeholderText(), prog));
    EXPECT_EQ(Bytes(prog.Code), want);
}

// A machine of its own: the image loads to what its text loads to, and
// resets the machine's run state as a text's load does.
TEST_F(LoaderTest, ImageLoadsAsItsText)
{
    // A separate machine from the fixture's M, so its run flags and limits can be set freely.
    Machine m;
    m.ReRunFlag = m.CloseOnTerminate = true;
    m.LastPC = 77;
    // The text is parsed once; LoadImage must give the same code and the same run-state reset as
    // loading the text directly.
    const ProgramImage image = ParseI2LText(placeholderText(), m.MaxLoadSize);
    TI2LProgram fromImage, fromText;
    ASSERT_TRUE(LoadImage(m, image, fromImage));
    EXPECT_TRUE(fromImage.Loaded);
    EXPECT_EQ(fromImage.BaseAddress, 1);
    EXPECT_FALSE(m.ReRunFlag);
    EXPECT_FALSE(m.CloseOnTerminate);
    EXPECT_EQ(m.LastPC, 0);
    ASSERT_TRUE(LoadI2LCode(m, placeholderText(), fromText));
    EXPECT_EQ(fromImage.Code, fromText.Code);

    // A load limit of 0x20 is far below the 0x6C-byte image, so LoadImage fails with a loader
    // error, leaving Loaded false and LastPC at 0, as a failing text load does.
    m.MaxLoadSize = 0x20;
    m.LastPC = 5;
    try {
        LoadImage(m, image, fromImage);
        ADD_FAILURE() << "no error";
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Loader: Address Out Of Range: $0000001F");
    }
    EXPECT_FALSE(fromImage.Loaded);
    EXPECT_EQ(m.LastPC, 0);
    // An empty image loads nothing, returns false and leaves the code empty.
    EXPECT_FALSE(LoadImage(m, ProgramImage{}, fromImage));
    EXPECT_TRUE(fromImage.Code.empty());
}

TEST_F(LoaderTest, PlaceholderProgramRuns)
{
    // The three intrinsics the program calls each pop a device word: 12 appends the string at the
    // popped address in the machine's string convention, 9 appends a line end, and 7 pushes 'k'.
    InstallIntrinsics({
        {12, [this] { // Text(device, string)
             std::int32_t s = M.Pop();
             M.Pop();
             output += M.Store.GetDataString(s, M.UseMSBStrings);
         }},
        {9, [this] { M.Pop(); output += "\r\n"; }}, // CrLf(device)
        {7, [this] { M.Pop(); M.Push('k'); }},         // ChIn(device)
    });
    ASSERT_TRUE(LoadI2LCode(M, placeholderText(), M.Store.ProgData));
    SetProgramCode(M, M.Store);
    InitializeInterpreter(M, nullptr);
    // Display[0] is read after initialisation and before the run; the key from intrinsic 7 must
    // land in the global word 8 bytes above it.
    const std::int32_t d0 = M.Display[0];
    // The run ends normally, returning false, after printing both messages, and the user stack is
    // left empty.
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(M.OpCode, 0);
    EXPECT_EQ(output, "Program Injection Failure (32)\r\nHit any key to close\r\n");
    EXPECT_EQ(M.Store.GetDataWord(d0 + 8), 'k');
    EXPECT_EQ(M.StackPtr, 0);
}

} // namespace
} // namespace atov::test
