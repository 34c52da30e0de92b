/*
 * Checks the settings file. Values from the typed writers survive a save and reload, and toString
 * matches the saved bytes. Names are found in any case, while the first spelling is kept.
 * Malformed values give the caller's default. A file that cannot be read or parsed reads as empty
 * and stays untouched until saved, and no stored value can add a line to the file. TempDir gives a
 * test its own folder, removed with it.
 */
#include "platform/Ini.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace atov;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces the X's with a unique suffix and creates the folder; the destructor
        // removes it with everything in it, also when an ASSERT ends the test early.
        char tmpl[] = "/tmp/atov-ini-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

std::string slurp(const std::string& name)
{
    std::string data;
    readWholeFile(name, data);
    return data;
}

// Binary mode writes the bytes unchanged, line endings included; the temporary stream closes at
// the end of the statement, before the file is read.
void spit(const std::string& name, const std::string& data)
{
    std::ofstream(name, std::ios::binary) << data;
}

} // namespace

TEST(IniFile, WrittenFileReadsBackEqual)
{
    TempDir dir;
    std::string name = dir.file("TOVIDE32.ini");
    std::string longValue(20000, 'x');
    // An '=' far inside a long value must not split it, and the value must not be cut.
    longValue[10] = '=';
    {
        IniFile ini(name);
        ini.writeString("Path", "EditorPath", "/usr/bin/editor with blanks ");
        ini.writeInteger("General", "MaxErrors", 4);
        ini.writeInteger("Screen", "HiLiteColor", 0x800000);
        ini.writeInteger("Screen", "Negative", -17);
        ini.writeBool("General", "AutoIntrinsics", true);
        ini.writeBool("General", "PrototypeIntrinsics", false);
        ini.writeString("Big", "Value", longValue);
        // The encoded form is hex, so quotes, '=', ';', brackets and the backslash survive, which
        // a plain value line could not carry.
        ini.writeEncoded("CommandLine", "Arg0", "a \"b\" =;[x]\\");
        // An empty entry keeps its place in the list; writeList also stores the number of entries
        // under Count, checked below.
        ini.writeList("FileHistory", "Path", {"/a/one.tov", "", "/c/three.tov"});
        ASSERT_TRUE(ini.save());
    }
    IniFile back(name);
    EXPECT_FALSE(back.loadFailed());
    EXPECT_EQ(back.readString("Path", "EditorPath"), "/usr/bin/editor with blanks ");
    EXPECT_EQ(back.readInteger("General", "MaxErrors", 0), 4);
    EXPECT_EQ(back.readInteger("Screen", "HiLiteColor", 0), 0x800000);
    EXPECT_EQ(back.readInteger("Screen", "Negative", 0), -17);
    EXPECT_TRUE(back.readBool("General", "AutoIntrinsics", false));
    EXPECT_FALSE(back.readBool("General", "PrototypeIntrinsics", true));
    EXPECT_EQ(back.readString("Big", "Value"), longValue);
    EXPECT_EQ(back.readEncoded("CommandLine", "Arg0"), "a \"b\" =;[x]\\");
    EXPECT_EQ(back.readList("FileHistory", "Path"), (std::vector<std::string>{"/a/one.tov", "", "/c/three.tov"}));
    EXPECT_EQ(back.readString("FileHistory", "Count"), "3");
    EXPECT_EQ(back.toString(), slurp(name));
}

TEST(IniFile, NamesFoundRegardlessOfCaseAndSpellingKept)
{
    IniFile ini;
    // Mixed CRLF and LF endings are accepted, blanks around a key and its '=' are dropped, and a
    // blank inside a value is kept.
    ASSERT_TRUE(ini.parse("[Screen]\r\nFontName=Fixed Sys\r\n  FontSize = 9\r\n[general]\nMaxErrors=7\n"));
    EXPECT_EQ(ini.readString("SCREEN", "fontname"), "Fixed Sys");
    EXPECT_EQ(ini.readInteger("screen", "FONTSIZE", 0), 9);
    EXPECT_EQ(ini.readInteger("General", "maxerrors", 0), 7);
    // A write in another case updates the existing key, so the file keeps "MaxErrors" and
    // "general" as first written, and sections stay in file order.
    ini.writeInteger("GENERAL", "MAXERRORS", 8);
    EXPECT_EQ(ini.keys("general"), std::vector<std::string>{"MaxErrors"});
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Screen", "general"}));
    EXPECT_EQ(ini.readInteger("General", "MaxErrors", 0), 8);
}

TEST(IniFile, UtfMarkBeforeTheFirstSectionIsSkipped)
{
    IniFile ini;
    ASSERT_TRUE(ini.parse("\xEF\xBB\xBF[General]\r\nMaxErrors=7\r\n"));
    EXPECT_EQ(ini.readInteger("General", "MaxErrors", 4), 7);
    // The mark is dropped and lines are written back with LF only.
    EXPECT_EQ(ini.toString(), "[General]\nMaxErrors=7\n");
}

TEST(IniFile, BadValuesGiveDefaults)
{
    IniFile ini;
    // "12abc" is rejected as a whole; "$1F" and "0x20" read as hex, 31 and 32. "yes" is no
    // boolean, so each default comes back. "4G" holds a non-hex digit and "414" an odd number of
    // digits. A negative Count gives an empty list.
    ASSERT_TRUE(ini.parse("[S]\nInt=12abc\nHex=$1F\nHex2=0x20\nBool=yes\nEnc=4G\nOdd=414\nCount=-5\n"));
    EXPECT_EQ(ini.readInteger("S", "Int", 3), 3);
    EXPECT_EQ(ini.readInteger("S", "Hex", 0), 31);
    EXPECT_EQ(ini.readInteger("S", "Hex2", 0), 32);
    EXPECT_TRUE(ini.readBool("S", "Bool", true));
    EXPECT_FALSE(ini.readBool("S", "Bool", false));
    EXPECT_EQ(ini.readEncoded("S", "Enc", "def"), "def");
    EXPECT_EQ(ini.readEncoded("S", "Odd", "def"), "def");
    EXPECT_TRUE(ini.readList("S", "Item").empty());
    EXPECT_EQ(ini.readString("Missing", "Key", "d"), "d");
}

TEST(IniFile, EncodingIsUpperCaseHexOfEveryByte)
{
    // Two upper-case digits per byte, NUL included; decoding also takes lower case.
    EXPECT_EQ(EncodeINIString(std::string("\x00\xff a", 4)), "00FF2061");
    EXPECT_EQ(DecodeINIString("00ff2061"), std::string("\x00\xff a", 4));
    std::string big(30000, '\xA5');
    EXPECT_EQ(DecodeINIString(EncodeINIString(big)), big);
}

TEST(IniFile, CorruptOrUnreadableFileGivesDefaultsAndStaysUntilSaved)
{
    TempDir dir;
    std::string corrupt = dir.file("corrupt.ini");
    // The NUL and control bytes reject the whole file, including the valid MaxErrors line before
    // them.
    const std::string garbage("[General]\nMaxErrors=9\n\0\x01\x02binary", 30);
    spit(corrupt, garbage);
    {
        IniFile ini(corrupt);
        EXPECT_TRUE(ini.loadFailed());
        EXPECT_EQ(ini.readInteger("General", "MaxErrors", 4), 4);
        ini.writeInteger("General", "MaxErrors", 5);
    } // no save: the file is untouched
    EXPECT_EQ(slurp(corrupt), garbage);

    std::string locked = dir.file("locked.ini");
    spit(locked, "[General]\nMaxErrors=9\n");
    ::chmod(locked.c_str(), 0);
    if (::geteuid() != 0) {
        IniFile ini(locked);
        EXPECT_TRUE(ini.loadFailed());
        EXPECT_EQ(ini.readInteger("General", "MaxErrors", 4), 4);
    }
    ::chmod(locked.c_str(), 0600);
    EXPECT_EQ(slurp(locked), "[General]\nMaxErrors=9\n");

    // A save after a failed load writes only what was set since, replacing the old content.
    IniFile replaced(corrupt);
    replaced.writeInteger("General", "MaxErrors", 5);
    ASSERT_TRUE(replaced.save());
    EXPECT_EQ(IniFile(corrupt).readInteger("General", "MaxErrors", 0), 5);
}

TEST(IniFile, WriteListReplacesTheWholeSection)
{
    IniFile ini;
    ini.writeList("FindTargets", "String", {"a", "b", "c"});
    ini.writeList("FindTargets", "String", {"z"});
    EXPECT_EQ(ini.readList("FindTargets", "String"), std::vector<std::string>{"z"});
    // String1 was set by the longer list and must not survive the shorter one.
    EXPECT_FALSE(ini.valueExists("FindTargets", "String1"));
}

TEST(IniFile, ValueLineBreaksCannotSplitTheFile)
{
    IniFile ini;
    // Line breaks inside a value must not start a new line, or "[Evil]" would read back as a
    // section.
    ini.writeString("S", "K", "one\r\n[Evil]\nX=1");
    IniFile back;
    ASSERT_TRUE(back.parse(ini.toString()));
    EXPECT_FALSE(back.sectionExists("Evil"));

    // A NUL byte in a stored text (a search text from the editor) must not
    // make the whole file unreadable.
    ini.writeInteger("General", "MaxErrors", 9);
    // The NUL reads back as a blank, and the lines around it still parse.
    ini.writeList("FindTargets", "String", {std::string("a\0b", 3)});
    IniFile again;
    ASSERT_TRUE(again.parse(ini.toString()));
    EXPECT_EQ(again.readInteger("General", "MaxErrors", 4), 9);
    EXPECT_EQ(again.readList("FindTargets", "String"), std::vector<std::string>{"a b"});
}

TEST(IniFile, AnyTextParsesToAStableForm)
{
    // Whatever a settings file holds, reading and writing it settles at once:
    // a second round trip changes nothing and no line is split or merged.
    std::uint32_t seed = 12345;
    // A fixed seed gives the same 500 texts on every run, so a failure printed with its text can
    // be replayed.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // The alphabet mixes the syntax characters, both line endings, blanks and high bytes, so
    // random texts hit malformed sections and keys.
    const char alphabet[] = "[]=;\r\n \tAbc1$x\x80\xFF";
    for (int round = 0; round < 500; ++round) {
        std::string text;
        int len = static_cast<int>(next() % 200);
        for (int i = 0; i < len; ++i)
            text += alphabet[next() % (sizeof alphabet - 1)];
        IniFile a;
        ASSERT_TRUE(a.parse(text));
        IniFile b;
        ASSERT_TRUE(b.parse(a.toString()));
        ASSERT_EQ(a.toString(), b.toString()) << text;
    }
}
