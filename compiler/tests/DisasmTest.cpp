// The disassembler: exact listing texts, the code/data separation, hostile
// images, and the round trip (the listed bytes are the image) for the sample
// programs and the fuzz seeds.
#include "CompileHelpers.h"
#include "compiler/CompileFile.h"
#include "compiler/Disasm.h"
#include "platform/Errors.h"
#include "runtime/I2LLoader.h"
#include "library/table/IntrinsicTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace atov;
using namespace atov::testing;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p)
{
    // If the file cannot be opened, nothing is streamed and the result is an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::uint8_t> loadImage(const std::string& text)
{
    // Parses the I2L text onto a throwaway Machine and copies out only the program's code bytes.
    // Malformed text can throw FatalRunError, which the fuzz loop catches.
    Machine m;
    TI2LProgram prog;
    LoadI2LCode(m, text, prog);
    return {prog.Code.begin(), prog.Code.end()};
}

// Hand-made images are followed from index 1 alone.
TDisassembly disassemble(const std::vector<std::uint8_t>& code, const TSymbolDump* dump = nullptr)
{
    TDisassembly d;
    DisAssembleI2L(code, dump, d);
    return d;
}

std::string listing(const std::vector<std::uint8_t>& code, const TSymbolDump* dump = nullptr)
{
    std::string text;
    // The text overload takes its arguments in a different order (code, text, dump).
    // expectRoundTrip checks that it agrees with the structured overload.
    DisAssembleI2L(code, text, dump);
    return text;
}

// Every listed hex byte, in order: instruction lines give their bytes
// between ": " and column 30 (a real as one 16-digit group), dump lines
// between ":" and column 45.
std::vector<std::uint8_t> listedBytes(const std::string& text)
{
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines end in "\r\n" and getline removes only the '\n', so the column checks below need
        // the '\r' removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A data-dump row is recognised by the quote marker at column 45. Any other row is read as
        // an instruction row.
        const bool dump = line.size() > 45 && line.compare(45, 3, "; \"") == 0;
        // Column 9 is the first column after the 8-digit address and ": ". In "00000001: 07 06 00
        // 00 00      JMP", the field from 9 to 30 holds the five bytes.
        const std::string hex = line.substr(9, (dump ? 45 : 30) - 9);
        std::istringstream words(hex);
        std::string w;
        // Each whitespace-separated word is split into two-digit pairs. A real's 16-digit group
        // "000000000000F83F" therefore yields 8 bytes in the order they appear in the image.
        while (words >> w)
            for (std::size_t i = 0; i + 1 < w.size(); i += 2)
                out.push_back(static_cast<std::uint8_t>(std::stoi(w.substr(i, 2), nullptr, 16)));
    }
    return out;
}

void expectRoundTrip(const std::vector<std::uint8_t>& code, const std::string& what,
                     const TSymbolDump* dump = nullptr)
{
    // Three checks run here. The two disassembler entry points must give the same text. The hex
    // bytes read back from that text must equal the image. The entries must tile the image from
    // address 0, each one starting exactly where the previous one ended, with no gap or overlap.
    const TDisassembly d = disassemble(code, dump);
    EXPECT_EQ(d.Text(), listing(code, dump)) << what;
    EXPECT_EQ(listedBytes(d.Text()), code) << what;
    std::size_t covered = 0;
    for (const TDisasmInfo& e : d.List) {
        // An ASSERT here returns only from this helper, so the caller's loop goes on to its next
        // image.
        ASSERT_EQ(static_cast<std::size_t>(e.Address), covered) << what;
        covered += e.Data.size();
    }
    EXPECT_EQ(covered, code.size()) << what;
}

std::vector<TInternalInclude> realDecls()
{
    // One internal include, made from the real code declarations and given their title, for
    // compiling the sample programs.
    return {TInternalInclude{GetCodeDeclaration(true), CodeDeclarationTitle}};
}

// Each string constant is preceded by a JMP over it and listed as dump rows of at most 8 bytes.
// Its last byte has the high bit set, as OneStringConstant checks.
const char* const kPlaceholderListing =
    "00000000: 00                  EXIT\r\n"
    "00000001: 07 06 00 00 00      JMP ($00000006)\r\n"
    "00000006: 09 0C 00 00 00      HPI (12)\r\n"
    "0000000B: 24 00               IMS ($00)\r\n"
    "0000000D: 07 30 00 00 00      JMP ($00000030)\r\n"
    "00000012: 50 72 6F 67 72 61 6D 20            ; \"Program \"\r\n"
    "0000001A: 49 6E 6A 65 63 74 69 6F            ; \"Injectio\"\r\n"
    "00000022: 6E 20 46 61 69 6C 75 72            ; \"n Failur\"\r\n"
    "0000002A: 65 20 28 33 32 A9                  ; \"e (32)\"\r\n"
    "00000030: 0B 12 00 00 00      IMM ($00000012)\r\n"
    "00000035: 0C 0C               CML (12)\r\n"
    "00000037: 24 00               IMS ($00)\r\n"
    "00000039: 0C 09               CML (9)\r\n"
    "0000003B: 24 00               IMS ($00)\r\n"
    "0000003D: 07 56 00 00 00      JMP ($00000056)\r\n"
    "00000042: 48 69 74 20 61 6E 79 20            ; \"Hit any \"\r\n"
    "0000004A: 6B 65 79 20 74 6F 20 63            ; \"key to c\"\r\n"
    "00000052: 6C 6F 73 E5                        ; \"lose\"\r\n"
    "00000056: 0B 42 00 00 00      IMM ($00000042)\r\n"
    "0000005B: 0C 0C               CML (12)\r\n"
    "0000005D: 24 00               IMS ($00)\r\n"
    "0000005F: 0C 09               CML (9)\r\n"
    "00000061: 24 01               IMS ($01)\r\n"
    "00000063: 0C 07               CML (7)\r\n"
    "00000065: 03 00 08 00 00 00   STO (Lev:0) (Off:$00000008)\r\n"
    "0000006B: 06                  RET\r\n";

std::vector<std::uint8_t> placeholderImage()
{
    return loadImage(readAll(fs::path(ATOV_EXAMPLES_DIR) / "i2l" / "placeholder.i2l"));
}

} // namespace

TEST(DisasmListing, PlaceholderProgram)
{
    EXPECT_EQ(listing(placeholderImage()), kPlaceholderListing);
}

TEST(DisasmListing, HandMadeCode)
{
    // Nothing jumps to the bytes after RET, so they are listed as data. The dump text shows them
    // with the high bit stripped, which turns C3 into 'C', and as '.' when not printable. The CAL
    // target FFFFFFFF lies outside the image and is not followed.
    std::vector<std::uint8_t> code = {0x00, 0x8A, 0x4B, 0x2C, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                                      0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x41, 0x42, 0xC3, 0x9B, 0x7F};
    EXPECT_EQ(listing(code), "00000000: 00                  EXIT\r\n"
                             "00000001: 8A                  GLOB ($0A)\r\n"
                             "00000002: 4B                  ERROR\r\n"
                             "00000003: 2C 000000000000F83F FIMM     1.5\r\n"
                             "0000000C: 05 00 FF FF FF FF   CAL (Lev:0) (Add:$FFFFFFFF)\r\n"
                             "00000012: 06                  RET\r\n"
                             "00000013: 41 42 C3 9B 7F                     ; \"ABC..\"\r\n");
}

TEST(DisasmListing, EveryOperandForm)
{
    // LDA is read as the interpreter executes it: one 4-byte address.
    std::vector<std::uint8_t> code = {0x00, 0x23, 0x10, 0, 0, 0, 0x19, 0x02, 0xFC, 0xFF, 0xFF, 0xFF, 0x09, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0x0A, 0xC8, 0x29, 0x01, 0x02, 0x03, 0x04, 0x75, 0x06};
    // Multi-byte operands are little-endian: 01 02 03 04 reads as $04030201. HPI's four FF bytes
    // print as signed -1, while ARG's single byte C8 prints unsigned as 200. An illegal byte lists
    // as ERROR, and decoding resumes at the following RET.
    EXPECT_EQ(listing(code), "00000000: 00                  EXIT\r\n"
                             "00000001: 23 10 00 00 00      LDA (Add:$00000010)\r\n"
                             "00000006: 19 02 FC FF FF FF   INP (Lev:2) (Add:$FFFFFFFC)\r\n"
                             "0000000C: 09 FF FF FF FF      HPI (-1)\r\n"
                             "00000011: 0A C8               ARG (200)\r\n"
                             "00000013: 29 01 02 03 04      CEXT (Add:$04030201)\r\n"
                             "00000018: 75                  ERROR\r\n"
                             "00000019: 06                  RET\r\n");
}

TEST(DisasmListing, RealOperands)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {1e20, "1E20"},
        {2.5e-7, "2.5E-7"},
        {-0.1, "-0.1"},
        {100.0, "100"},
        {0.0, "0"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    // Exponents are uppercase, whole values print without a fraction, and the shortest text that
    // round-trips is used. Only finite values are checked through strtod, because NaN never
    // compares equal to itself and the infinities are fixed words.
    for (const auto& c : cases) {
        const std::string t = DisasmRealText(c.value);
        EXPECT_EQ(t, c.text);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(t.c_str(), nullptr), c.value) << t;
        }
    }
}

TEST(DisasmListing, OneStringConstant)
{
    CompileResult r = compile(std::string(kTestDecls) + "begin Text(0, \"Hello\") end");
    ASSERT_EQ(r.errors, 0) << r.all();
    const std::vector<std::uint8_t> code = loadImage(r.code);
    const TDisassembly d = disassemble(code, &r.map.Dump);
    const TDisasmList& list = d.List;
    std::size_t i = 0;
    // Looks for the data row that holds the string. Data rows have an empty Name.
    while (i < list.size() && !(list[i].Name.empty() && list[i].DisasmStr.find("; \"Hello\"") != std::string::npos))
        ++i;
    ASSERT_LT(i, list.size());
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, list.size());
    // The instruction before the string is a JMP whose target is the address right after the
    // string. Decoding therefore skips the text and resumes at a real instruction.
    EXPECT_EQ(list[i - 1].Name, "JMP");
    EXPECT_EQ(list[i - 1].WordValue, list[i + 1].Address);
    EXPECT_FALSE(list[i + 1].Name.empty());
    EXPECT_EQ(list[i].Data.back(), 'o' | 0x80);
}

TEST(DisasmListing, ListingRowOfAnAddress)
{
    const std::vector<std::uint8_t> code = placeholderImage();
    const TDisassembly d = disassemble(code);
    EXPECT_EQ(d.LineOf(0), 0);
    EXPECT_EQ(d.LineOf(1), 1);
    EXPECT_EQ(d.LineOf(4), 1);      // inside the JMP
    EXPECT_EQ(d.LineOf(0x12), 5);   // first dump line of the string
    EXPECT_EQ(d.LineOf(0x2B), 8);   // its fourth dump line
    EXPECT_EQ(d.LineOf(0x30), 9);
    EXPECT_EQ(d.LineOf(0x6B), 25);
    // RET at 0x6B is the image's last byte, so 0x6C is past the end and, like -1 and an empty
    // disassembly, gives -1.
    EXPECT_EQ(d.LineOf(0x6C), -1);
    EXPECT_EQ(d.LineOf(-1), -1);
    EXPECT_EQ(TDisassembly{}.LineOf(0), -1);
}

// Each opcode alone after the end slot: the listing takes exactly the table's
// length for it, the rest of the image stays data.
TEST(DisasmListing, EveryOpcodeTakesTheTablesLength)
{
    for (int op = 0; op < 256; ++op) {
        const TOpcodeInfo& info = OpcodeInfo(static_cast<std::uint8_t>(op));
        if (!info.Legal || std::string(info.Mnemonic) == "ERROR") continue;
        SCOPED_TRACE(info.Mnemonic);
        // info.Bytes counts the opcode together with its operands. For example, JMP lists 5 bytes
        // (07 06 00 00 00). The next byte therefore sits at 1 + Bytes, and three trailing bytes
        // follow it.
        std::vector<std::uint8_t> code(1 + info.Bytes + 3, 0xEE);
        code[0] = opEXIT;
        code[1] = static_cast<std::uint8_t>(op);
        for (std::size_t i = 2; i < code.size(); ++i) code[i] = 0; // operands 0: no target is followed
        code[1 + info.Bytes] = 0x70;                              // no instruction
        const TDisassembly listed = disassemble(code);
        ASSERT_GE(listed.List.size(), 2u);
        const TDisasmInfo& d = listed.List[1];
        EXPECT_EQ(d.Name, info.Mnemonic);
        EXPECT_EQ(d.Data.size(), info.Bytes);
    }
}

TEST(DisasmMap, CodeDataMap)
{
    std::vector<std::uint8_t> code = {0x00, 0x07, 0x08, 0, 0, 0, 0x41, 0xC2, 0x06};
    // The JMP at 1 goes to 8, so bytes 6 and 7 are never reached and become data. RET at 8 ends
    // the flow, so the appended bytes 9 to 16 are data too. The map prints 16 bytes per row behind
    // a 4-digit address.
    for (int i = 0; i < 8; ++i) code.push_back(0x41 + static_cast<std::uint8_t>(i));
    std::string map;
    TFlagArray flags;
    GetDataDump(code, flags, true, map, nullptr);
    EXPECT_EQ(map, "0000: 00=Code, 07=Code, 08=Code, 00=Code, 00=Code, 00=Code, 41=Data, C2=Data, 06=Code, "
                   "41=Data, 42=Data, 43=Data, 44=Data, 45=Data, 46=Data, 47=Data, \r\n"
                   "0010: 48=Data, \r\n");
    // Without parsing, the flags as they are are used while they fit the image.
    std::vector<std::uint8_t> same = code;
    // Byte 1 no longer holds a JMP, yet with parsing off the flags from the call above still mark
    // it as Code.
    same[1] = 0x41;
    GetDataDump(same, flags, false, map, nullptr);
    EXPECT_EQ(map.substr(0, 28), "0000: 00=Code, 41=Code, 08=C");
}

TEST(DisasmHostile, TargetsAndEnds)
{
    // A jump far outside, a call to itself, a conditional jump into the middle
    // of an instruction, and an instruction cut off by the end of the image.
    std::vector<std::uint8_t> code = {0x00, 0x08, 0x0D, 0, 0, 0, 0x05, 0x00, 0x06, 0, 0, 0,
                                      0x07, 0x00, 0x00, 0x00, 0x70, 0x0B, 0x01, 0x02};
    // The JPC target 0x0D falls inside the JMP at 0x0C, which is still listed whole from its own
    // start. That JMP's operand takes in the 0x70 byte, giving $70000000, which is outside the
    // image. The last three bytes are too short for the 0B instruction and are dumped as data.
    EXPECT_EQ(listing(code), "00000000: 00                  EXIT\r\n"
                             "00000001: 08 0D 00 00 00      JPC ($0000000D)\r\n"
                             "00000006: 05 00 06 00 00 00   CAL (Lev:0) (Add:$00000006)\r\n"
                             "0000000C: 07 00 00 00 70      JMP ($70000000)\r\n"
                             "00000011: 0B 01 02                           ; \"...\"\r\n");
    EXPECT_EQ(disassemble(code).LineOf(0x13), 4);
}

TEST(DisasmHostile, RandomImagesTileTheImage)
{
    // A fixed seed makes the 300 random images the same on every run. Image sizes range from 1 to
    // 200 bytes.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> code(1 + rng() % 200);
        for (auto& b : code) b = static_cast<std::uint8_t>(rng());
        // Jumps back into the image, so that much of it is followed.
        for (std::size_t i = 1; i + 6 <= code.size(); i += 7)
            if (rng() % 3 == 0) {
                code[i] = static_cast<std::uint8_t>(std::array{opJMP, opJPC, opCAL, opJSR}[rng() % 4]);
                const std::uint32_t t = rng() % code.size();
                // CAL's address follows its level byte, so it is written from i + 2. The other
                // jumps write from i + 1. With the i + 6 <= size bound, both stay inside the
                // image, and the stride of 7 keeps planted instructions from overlapping.
                const std::size_t at = i + 1 + (code[i] == opCAL); // CAL: after its level byte
                for (int k = 0; k < 4; ++k) code[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(t >> (8 * k));
            }
        expectRoundTrip(code, "round " + std::to_string(round));
    }
    // Edge cases: an empty image and an image holding only the byte at index 0 must both tile
    // without error.
    expectRoundTrip({}, "empty");
    expectRoundTrip({0}, "end slot only");
}

TEST(DisasmRoundTrip, ExamplesAndFuzzSeeds)
{
    int seen = 0;
    for (const auto& e : fs::directory_iterator(fs::path(ATOV_EXAMPLES_DIR))) {
        if (e.path().extension() != ".tov") continue;
        // Every .tov sample must compile cleanly with the real code declarations and then
        // round-trip, with its symbol dump used to find the procedure entries.
        TCompileFileResult r = CompileTOVFile(e.path().string(), {}, realDecls(), {1});
        ASSERT_EQ(r.errors, 0) << e.path();
        expectRoundTrip(loadImage(r.code), e.path().string(), &r.map.Dump);
        // Code reached from the procedure entries: the text has no ERROR line.
        for (const TDisasmInfo& d : disassemble(loadImage(r.code), &r.map.Dump).List) EXPECT_NE(d.Name, "ERROR") << e.path() << " " << d.DisasmStr;
        ++seen;
    }
    EXPECT_GE(seen, 10);
    // Corpus files are tried twice: as raw bytes, and as I2L text loaded into an image. Text the
    // loader rejects throws FatalRunError and is skipped. The seen count carries over from the
    // samples, so 30 is a total for both loops.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ATOV_FUZZ_CORPUS_DIR))) {
        if (!e.is_regular_file()) continue;
        const std::string data = readAll(e.path());
        expectRoundTrip(std::vector<std::uint8_t>(data.begin(), data.end()), e.path().string());
        try {
            expectRoundTrip(loadImage(data), e.path().string() + " loaded");
        } catch (const FatalRunError&) {
        }
        ++seen;
    }
    EXPECT_GE(seen, 30);
}

class DisasmSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps the directory per process. TearDown removes the directory and
        // everything written into it.
        dir = fs::temp_directory_path() / ("atov_disasm_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Written in binary mode so that the "\r\n" line ends reach the compiler as given.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    fs::path dir;
};

// The end instruction at address 0 maps to the first code's row: the rows
// up to it lead the listing, the EXIT line follows them.
TEST_F(DisasmSource, LeadingRowsComeBeforeTheEndInstruction)
{
    const std::string main = "int S;\r\nbegin S:= 2;\r\nIntOut(0, S)\r\nend\r\n";
    write("main.tov", main);
    TCompileFileResult r = CompileTOVFile((dir / "main.tov").string(), {}, realDecls(), {1});
    ASSERT_EQ(r.errors, 0);
    std::string text;
    // Takes the main file's text separately from the code map, which ties addresses to source
    // rows.
    DisAsmI2LWithSource(loadImage(r.code), main, r.map, text);
    const std::string lead = "\r\nint S;\r\nbegin S:= 2;\r\n\r\n"
                             "00000000: 00                  EXIT\r\n"
                             "00000001: 09 0C 00 00 00      HPI (12)\r\n";
    EXPECT_EQ(text.substr(0, lead.size()), lead) << text;
}

TEST_F(DisasmSource, IncludedCodeShowsItsOwnLines)
{
    write("inc.tov", "\\ helper\r\nproc Twice(N);\r\nint N;\r\nIntOut(0, N*2);\r\n");
    const std::string main = "include inc.tov;\r\nint A;\r\nbegin\r\nA:= 21;\r\nTwice(A);\r\nCrLf(0)\r\nend\r\n";
    write("main.tov", main);
    TCompileFileResult r = CompileTOVFile((dir / "main.tov").string(), {}, realDecls(), {1});
    ASSERT_EQ(r.errors, 0);
    const std::vector<std::uint8_t> code = loadImage(r.code);
    std::string text;
    TDisassembly withSource;
    DisAsmI2LWithSource(code, main, r.map, text, &withSource);

    // The include's marker row names its file by absolute, normalised path, so the expected text
    // is built the same way.
    const std::string inc = fs::absolute(dir / "inc.tov").lexically_normal().string();
    const std::size_t incMark = text.find("; " + inc + "\r\n");
    const std::size_t incLine = text.find("\r\nIntOut(0, N*2);\r\n");
    const std::size_t mainMark = text.find("; Main\r\n");
    const std::size_t store = text.find("\r\nA:= 21;\r\n");
    const std::size_t call = text.find("\r\nTwice(A);\r\n");
    ASSERT_NE(incMark, std::string::npos) << text;
    EXPECT_LT(incMark, incLine);
    EXPECT_LT(incLine, mainMark);
    EXPECT_LT(mainMark, store);
    EXPECT_LT(store, call);
    // Each source line is written once; the main file's lines keep their order.
    EXPECT_EQ(text.find("Twice(A);", call + 3), std::string::npos);
    EXPECT_EQ(text.find("proc Twice(N);"), text.rfind("proc Twice(N);"));
    EXPECT_EQ(text.find("include inc.tov;"), text.rfind("include inc.tov;"));
    EXPECT_NE(text.find("include inc.tov;"), std::string::npos);

    // The listing's own bytes are untouched by the source lines.
    EXPECT_EQ(withSource.Text(), listing(code, &r.map.Dump));

    // Line numbers count the lines of the listing with source.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Each entry's LineNum must index the row of the source-interleaved text that starts with the
    // same 8-digit address as its own listing text.
    for (const TDisasmInfo& e : withSource.List) {
        ASSERT_LT(static_cast<std::size_t>(e.LineNum), lines.size());
        EXPECT_EQ(lines[static_cast<std::size_t>(e.LineNum)].substr(0, 8), e.DisasmStr.substr(0, 8));
    }
}
