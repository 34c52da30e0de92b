/*
 * Tests IdeSettings loading and saving through IniFile, including defaults for a new user,
 * case-insensitive key mapping, range clamping, and the library list, run arguments and warning
 * switches. It also covers the text history and reopen lists and the IdeText helpers for captions,
 * file names, comments, words under the cursor, external editor commands and file stamps. Most
 * tests write values into an IniFile, load a fresh IdeSettings from it and compare, or save and
 * read the keys back.
 */
#include "ide/main/model/IdeSettings.h"
#include "ide/main/model/IdeText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace atov::ide;
namespace fs = std::filesystem;

TEST(Settings, NewUserDefaults)
{
    // An empty IniFile gives the defaults a new user sees.
    IniFile ini;
    IdeSettings s;
    s.load(ini);
    EXPECT_EQ(s.MaxErrors, 4);
    // Warning 1 is the only one of 1 to 15 that is off by default.
    EXPECT_FALSE(s.IsWarningEnabled(1));
    for (int n = 2; n <= 15; ++n)
        EXPECT_TRUE(s.IsWarningEnabled(n)) << n;
    EXPECT_EQ(s.FormWidth, 0); // no stored size: the window picks one that fits the console
    EXPECT_EQ(s.FormHeight, 0);
    EXPECT_FALSE(s.StandardKeys);
    EXPECT_TRUE(s.AutoIntrinsics);
    EXPECT_TRUE(s.PrototypeIntrinsics);
    EXPECT_EQ(s.Editor.ShadowColor, 0xFAF0E6u);
    EXPECT_EQ(s.Editor.FontName, "FixedSys");
    EXPECT_TRUE(s.Library.empty());
}

TEST(Settings, KeyMappingReadsEitherNameInAnyCase)
{
    const struct {
        const char* text;
        bool standard;
    } cases[] = {{"Standard", true}, {"standard", true}, {"STANDARD", true}, {"Classic", false}, {"x", false}};
    for (const auto& c : cases) {
        IniFile ini;
        ini.writeString("General", "KeyMapping", c.text);
        IdeSettings s;
        s.load(ini);
        EXPECT_EQ(s.StandardKeys, c.standard) << c.text;
        // Saving always writes one of the two spellings, so "standard" and "x" are normalised on
        // the way back.
        s.saveKeyMapping(ini);
        EXPECT_EQ(ini.readString("General", "KeyMapping", ""), c.standard ? "Standard" : "Classic");
    }
}

TEST(Settings, ClampsBadValuesAndRoundTrips)
{
    struct Case {
        const char* text;
        int expect;
    } cases[] = {{"0", 1}, {"-5", 1}, {"1001", 1000}, {"99999999999", 1000}, {"77", 77}, {"12abc", 4}, {"", 4}};
    for (const auto& c : cases) {
        IniFile ini;
        // Lower-case section and key names are still found, so lookups ignore case.
        ini.writeString("general", "maxerrors", c.text);
        IdeSettings s;
        s.load(ini);
        EXPECT_EQ(s.MaxErrors, c.expect) << c.text;
    }

    IniFile ini;
    IdeSettings s;
    // Warnings[i] is warning number i + 1, stored under Message{i}: index 9 is written as Message9
    // and read back by IsWarningEnabled(10).
    s.Warnings[0] = true;
    s.Warnings[9] = false;
    s.Library = {{"/lib/a.tov", false, ltFile}, {"/lib", true, ltPath}};
    s.EditorPath = "vim";
    s.save(ini);
    EXPECT_EQ(ini.readString("WarnMessage", "Message9", ""), "0");
    // The second library entry, an ltPath, is stored as LibType1 = 1.
    EXPECT_EQ(ini.readString("Library", "LibType1", ""), "1");
    EXPECT_FALSE(ini.valueExists("Form", "FormWidth")); // the window size is saved on its own
    EXPECT_EQ(ini.readString("General", "KeyMapping", ""), "Classic");
    IdeSettings r;
    r.load(ini);
    EXPECT_TRUE(r.IsWarningEnabled(1));
    EXPECT_FALSE(r.IsWarningEnabled(10));
    ASSERT_EQ(r.Library.size(), 2u);
    EXPECT_FALSE(r.Library[0].Enabled);
    EXPECT_EQ(r.Library[1].LibType, ltPath);
    EXPECT_EQ(r.EditorPath, "vim");
}

TEST(Settings, ScreenValuesOutOfRangeAndLibraryCountsBeyondTheEntries)
{
    IniFile ini;
    // ScreenColor 16777216 is one past the largest 24-bit value and FontColor is negative, so both
    // fall back to defaults; sizes outside their range are clamped to the nearest bound.
    ASSERT_TRUE(ini.parse("[Screen]\nFontColor=-1\nScreenColor=16777216\nHiLiteColor=255\nFontSize=0\n"
                          "[Hinter]\nFontSize=500\n"
                          "[Library]\nCount=99999\nFile0=/a.tov\nfile7=/lib\nLibType7=1\nFile07=/x\n"
                          "File99999=/beyond\n"));
    IdeSettings s;
    s.load(ini);
    const TEditorDefaults d;
    EXPECT_EQ(s.Editor.FontColor, d.FontColor);
    EXPECT_EQ(s.Editor.ScreenColor, d.ScreenColor);
    EXPECT_EQ(s.Editor.HiLiteColor, 255u);
    EXPECT_EQ(s.Editor.FontSize, IdeSettings::MinFontSize);
    EXPECT_EQ(s.HintFontSize, IdeSettings::MaxHintSize);
    // Only the entries present, in index order; no empty rows for the rest of Count.
    ASSERT_EQ(s.Library.size(), 2u);
    EXPECT_EQ(s.Library[0].Path, "/a.tov");
    EXPECT_EQ(s.Library[1].Path, "/lib");
    EXPECT_EQ(s.Library[1].LibType, ltPath);
}

TEST(Settings, RunArgumentRowsAreTenHexEncodedRows)
{
    IniFile ini;
    // Arg0 is not hex and Arg1 has an odd length, so both load as empty; Arg2 is read even though
    // it is lower-case.
    ASSERT_TRUE(ini.parse("[CommandLine]\nCount=3\nArg0=XYZ\nArg1=616\nArg2=6a\n"));
    // Ten rows always come back, whatever Count says.
    EXPECT_EQ(IdeSettings::LoadRunArgs(ini), (std::vector<std::string>{"", "", "j", "", "", "", "", "", "", ""}));
    // Each argument is saved as upper-case hex of its bytes: "a b" becomes 61, 20, 62, and three
    // rows are padded to ten.
    IdeSettings::SaveRunArgs(ini, {"a b", "", "x;\"y\"=z"});
    EXPECT_EQ(ini.readString("CommandLine", "Count", ""), "10");
    EXPECT_EQ(ini.readString("CommandLine", "Arg0", ""), "612062");
    EXPECT_EQ(ini.readString("CommandLine", "Arg2", ""), "783B2279223D7A");
    EXPECT_TRUE(ini.valueExists("CommandLine", "Arg9"));
    EXPECT_EQ(IdeSettings::LoadRunArgs(ini)[2], "x;\"y\"=z");
}

TEST(Settings, TextHistoryExchangesWithFirstAndCapsAt30)
{
    std::vector<std::string> h;
    // Each new text goes to the front and the list is capped at 30, so after 35 additions t34
    // leads and t0 to t4 are gone.
    for (int i = 0; i < 35; ++i)
        AddToHistory(h, "t" + std::to_string(i));
    ASSERT_EQ(h.size(), 30u);
    EXPECT_EQ(h.front(), "t34");
    EXPECT_EQ(h.back(), "t5");
    AddToHistory(h, "t30"); // listed at index 4: exchanged with the first entry
    EXPECT_EQ(h[0], "t30");
    // The old first entry moves to index 4 instead of every entry shifting down, and the size
    // stays 30.
    EXPECT_EQ(h[4], "t34");
    EXPECT_EQ(h.size(), 30u);
    IniFile ini;
    // writeList stores a Count key beside numbered entries, and readList returns them in the same
    // order.
    ini.writeList("FindTargets", "String", h);
    EXPECT_EQ(ini.readString("FindTargets", "Count", ""), "30");
    EXPECT_EQ(ini.readList("FindTargets", "String"), h);
}

TEST(Settings, ReopenListKeepsTwelveExistingNewestFirst)
{
    fs::path dir = fs::temp_directory_path() / ("atov_reopen_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TReopenList r;
    r.INISection = "FileHistory";
    r.Limit = 12;
    // Thirteen existing files into a list of twelve: the oldest, f0, is dropped.
    for (int i = 0; i < 13; ++i) {
        auto p = dir / ("f" + std::to_string(i) + ".tov");
        std::ofstream(p) << "x";
        EXPECT_TRUE(r.AddMenuItem(p.string()));
    }
    // A path to a file that does not exist is refused.
    EXPECT_FALSE(r.AddMenuItem((dir / "missing.tov").string()));
    ASSERT_EQ(r.paths().size(), 12u);
    EXPECT_EQ(r.paths().front(), (dir / "f12.tov").string());
    EXPECT_EQ(r.paths().back(), (dir / "f1.tov").string());
    // Adding a path already listed moves it to the front without changing the size.
    r.AddMenuItem((dir / "f5.tov").string());
    EXPECT_EQ(r.paths().front(), (dir / "f5.tov").string());
    EXPECT_EQ(r.paths().size(), 12u);
    // Captions number entries as "&1 ", "&2 " and so on and show only the file name.
    EXPECT_EQ(r.caption(0), "&1 f5.tov");

    IniFile ini;
    r.SaveSubMenu(ini);
    EXPECT_EQ(ini.readString("FileHistory", "Count", ""), "12");
    EXPECT_EQ(ini.readString("FileHistory", "Path0", ""), (dir / "f5.tov").string());
    TReopenList back;
    back.INISection = "FileHistory";
    back.Limit = 12;
    // The files are removed before loading to show that stored paths are taken as they are.
    fs::remove_all(dir);
    back.LoadSubMenu(ini); // loading does not check existence
    EXPECT_EQ(back.paths(), r.paths());

    std::ofstream(fs::temp_directory_path() / "R&D.tov") << "x";
    TReopenList amp;
    amp.AddMenuItem((fs::temp_directory_path() / "R&D.tov").string());
    // An "&" in a name is doubled so the menu shows it instead of treating it as a shortcut mark.
    EXPECT_EQ(amp.caption(0), "&1 R&&D.tov");
    fs::remove(fs::temp_directory_path() / "R&D.tov");
}

TEST(IdeTextTest, NamesCaptionsAndPrototype)
{
    EXPECT_EQ(MainCaption("/home/u/hello.tov", false), "A-TOV32 - hello.tov");
    EXPECT_EQ(MainCaption("/home/u/hello.tov", true), "A-TOV32 - hello.tov [Running]");
    EXPECT_EQ(MainTabCaption("/x/a.tov"), "Main - a.tov");
    EXPECT_EQ(SaveByEditorPrompt("/x/a.tov"), "a.tov has Changed\r\nSave changes?");
    EXPECT_EQ(GetTOVPrototype(), "inc\tC:\\CTOV\\ATOVCodes.tov;\t\\intrinsic declarations\n\nbegin\nend;\n");
    // ".tov" is added only when the name has no extension, and a relative name is resolved against
    // the current folder.
    EXPECT_EQ(NormalizeFilename("/a/b"), "/a/b.tov");
    EXPECT_EQ(NormalizeFilename("/a/b.inc"), "/a/b.inc");
    EXPECT_EQ(NormalizeFilename("lib"), (fs::current_path() / "lib.tov").string());
    EXPECT_EQ(CanonicalPath("/tmp/../tmp/./x.tov"), fs::weakly_canonical("/tmp/x.tov").string());
}

TEST(IdeTextTest, HintWordsCommentsAndFileBlocks)
{
    struct Case {
        const char* line;
        int col;
        bool comment;
    } cases[] = {
        {"A := B; \\ note", 12, true},   // one backslash before the column
        {"A := B; \\ note \\ C", 17, false}, // the comment is closed again
        {"X := 1; \\\\ rest", 12, true}, // after a double backslash
        {"X := 1; \\\\ rest", 8, false}, // on the first backslash of the pair
        {"short", 9, false},             // the row is shorter than the column
        {"Count", 0, false},
    };
    // Columns are 0-based: in the third row, column 8 is the first backslash of the pair.
    for (const auto& c : cases)
        EXPECT_EQ(InsideComment(c.line, c.col), c.comment) << c.line << " @" << c.col;
    // Column 7 is the space just after "Count" and still finds it; column 9 is on "=" and finds
    // nothing.
    EXPECT_EQ(WordAt("  Count := Count+1;", 4), "Count");
    EXPECT_EQ(WordAt("  Count := Count+1;", 7), "Count"); // just after a word
    EXPECT_EQ(WordAt("  Count := Count+1;", 9), "");
    // Intrinsic names are looked up regardless of case; other words give an empty hint.
    EXPECT_EQ(IntrinsicHint("abs"), "Intrinsic: #0 int:=Abs(value);");
    EXPECT_EQ(IntrinsicHint("Count"), "");
    // Returns the half-open range of the file name around the column: 4 to 9 for "mylib".
    auto [a, b] = FileBlockAt("inc mylib;", 6);
    EXPECT_EQ(std::string("inc mylib;").substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)), "mylib");
}

TEST(IdeTextTest, ExternalEditorCommandTemplates)
{
    using V = std::vector<std::string>;
    // With no %f the file is appended as one more argument, spaces included.
    EXPECT_EQ(ExternalEditorCommand("gedit", "/a b/x.tov", 7), (V{"gedit", "/a b/x.tov"}));
    // %l is replaced by the line and %f by the file, which is then not appended again.
    EXPECT_EQ(ExternalEditorCommand("vim +%l %f", "/x.tov", 7), (V{"vim", "+7", "/x.tov"}));
    EXPECT_EQ(ExternalEditorCommand("'/opt/my editor/ed' --line=%l", "/x.tov", 1),
              (V{"/opt/my editor/ed", "--line=1", "/x.tov"}));
    // Double quotes group and backslash escapes a space, and the file is still appended because
    // there is no %f.
    EXPECT_EQ(ExternalEditorCommand("emacs \"+%l\" a\\ b", "/x.tov", 3), (V{"emacs", "+3", "a b", "/x.tov"}));
    EXPECT_TRUE(ExternalEditorCommand("  ", "/x.tov", 1).empty());
    // A blank template or an unclosed quote gives no command.
    EXPECT_TRUE(ExternalEditorCommand("ed 'open", "/x.tov", 1).empty());

    fs::path f = fs::temp_directory_path() / ("atov_stamp_" + std::to_string(::getpid()));
    std::ofstream(f) << "one";
    FileStamp a = StampOf(f.string());
    EXPECT_TRUE(a.exists);
    std::ofstream(f) << "two!"; // same second, other size
    // A stamp changes with the size even when the write lands in the same second.
    EXPECT_NE(StampOf(f.string()), a);
    fs::remove(f);
    EXPECT_FALSE(StampOf(f.string()).exists);
}
