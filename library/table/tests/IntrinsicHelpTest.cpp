/*
 * Checks the help pages of the intrinsics against IntrinsicTable. Every used slot of IntrinArray
 * must have a complete page whose name, prototype, argument count and result agree with the table.
 * Lookups by name, alias and slot number are tested. ParseIntrinsicHelp must read the page text
 * format and report each line it refuses, with file name and line. A page must render as Markdown,
 * plain text and HTML. Because the expected prototypes and signature letters come from the table,
 * a page and its slot must change together.
 */
#include "library/table/IntrinsicHelp.h"
#include "library/table/IntrinsicTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace atov;

// Every intrinsic of the table has a page with every section filled, one
// argument line per argument of its signature, and the table's prototype.
TEST(IntrinsicHelp, EveryIntrinsicHasACompletePage)
{
    // IntrinsicHelpProblems is called a second time only to print the list when it is not empty.
    EXPECT_TRUE(IntrinsicHelpProblems().empty()) << ::testing::PrintToString(IntrinsicHelpProblems());
    // Slots that are not in use have no page and are skipped. The count at the end checks that no
    // page exists beyond the used slots.
    for (const TIntrinInfo& info : IntrinArray) {
        if (!info.Used)
            continue;
        SCOPED_TRACE(info.Name);
        const std::optional<TIntrinsicHelp> page = IntrinsicHelp(info.Inx);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->Name, info.Name);
        // The page must carry the table's prototype with the result shown, for example
        // "int:=Abs(value);" for slot 0.
        EXPECT_EQ(page->Prototype, GetProtoType(info.Inx, true));
        EXPECT_FALSE(page->Group.empty());
        EXPECT_FALSE(page->Summary.empty());
        EXPECT_TRUE(page->HasArguments && page->HasResult && page->HasErrors && page->HasExample);
        // There is one argument entry per signature letter. Slot 103 has the letters "Iiiiiiiii",
        // so its page needs nine entries, and a slot with no letters needs none.
        EXPECT_EQ(page->Arguments.size(), IntrinsicArgLetters(info.Inx).size());
        for (const TIntrinsicArgHelp& a : page->Arguments)
            EXPECT_FALSE(a.Text.empty()) << a.Name;
        EXPECT_FALSE(page->Result.empty());
        // The result text is "None." exactly when the result letter is 'V', so a page that returns
        // something must describe it another way.
        EXPECT_EQ(page->Result == "None.", IntrinsicResultLetter(info.Inx) == 'V') << page->Result;
        EXPECT_FALSE(page->Errors.empty());
        // The example calls the intrinsic it shows (the test of the
        // examples runs them all).
        std::string lower = page->Example, name = info.Name;
        // Both strings are lowered so an example that writes chout still counts for ChOut. tolower
        // is given an unsigned char because passing a negative char is undefined.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower.find(name), std::string::npos) << page->Example;
    }
    int used = 0;
    for (const TIntrinInfo& info : IntrinArray)
        used += info.Used ? 1 : 0;
    // Equal counts together with a page for each used slot mean there are no extra pages.
    EXPECT_EQ(static_cast<int>(IntrinsicHelpPages().size()), used);
}

// Name lookup here ignores case and knows the alias KeyHit, which leads to slot 33, the slot the
// table names ChkKey.
TEST(IntrinsicHelp, LooksUpByNameAnyCaseAndByAlias)
{
    ASSERT_TRUE(IntrinsicHelp("chout").has_value());
    EXPECT_EQ(IntrinsicHelp("CHOUT")->Inx, 8);
    EXPECT_EQ(IntrinsicHelp("KeyHit")->Inx, 33);
    EXPECT_FALSE(IntrinsicHelp("NoSuchThing").has_value());
    // Slot 86 is empty, and -1 and 256 lie outside the table, so each gives no page rather than
    // failing.
    EXPECT_FALSE(IntrinsicHelp(86).has_value()); // an empty slot
    EXPECT_FALSE(IntrinsicHelp(-1).has_value());
    EXPECT_FALSE(IntrinsicHelp(256).has_value());
}

TEST(IntrinsicHelp, ReadsThePageFormatAndReportsWhatItCannotRead)
{
    // The text walks through each case the reader handles: a comment line, a group that applies to
    // the pages after it, and summary lines that join with a blank while an empty line starts a
    // new paragraph. It also has an argument continued on an indented line, an example kept
    // verbatim, and six faulty lines that the problems list below must name.
    const std::string text = "# a comment\n"
                             "@group Numbers\n"
                             "== abs\n"
                             "First sentence\n"
                             "goes on.\n"
                             "\n"
                             "Second paragraph.\n"
                             "-- Arguments\n"
                             "value: an integer,\n"
                             "   any at all.\n"
                             "-- Result\n"
                             "int.\n"
                             "-- Errors\n"
                             "None.\n"
                             "-- Example\n"
                             "\n"
                             "# kept: examples are verbatim\n"
                             "begin\n"
                             "  IntOut(0, Abs(-2))\n"
                             "end\n"
                             "\n"
                             "== Abs\n"           // a second page for it
                             "== Nothing\n"       // no such intrinsic
                             "-- Arguments\n"     // outside a page (the one above was refused)
                             "== Ran\n"
                             "-- Arguments\n"
                             "no colon here\n"
                             "-- Result\n"
                             "-- Result\n"
                             "-- Remarks\n";
    std::vector<std::string> problems;
    // Input is a list of file name and text pairs, and the name prefixes each problem, as in
    // "t.txt:22".
    const std::vector<TIntrinsicHelp> pages = ParseIntrinsicHelp({{"t.txt", text}}, problems);
    // Only Abs and Ran make pages, because the second Abs and the unknown Nothing are refused
    // outright.
    ASSERT_EQ(pages.size(), 2u);
    const TIntrinsicHelp& abs = pages[0];
    EXPECT_EQ(abs.Name, "Abs");
    EXPECT_EQ(abs.Group, "Numbers");
    // The prototype is not written in the text; it comes from the table for the intrinsic named.
    EXPECT_EQ(abs.Prototype, "int:=Abs(value);");
    EXPECT_EQ(abs.Summary, "First sentence goes on.\n\nSecond paragraph.");
    ASSERT_EQ(abs.Arguments.size(), 1u);
    EXPECT_EQ(abs.Arguments[0].Name, "value");
    EXPECT_EQ(abs.Arguments[0].Text, "an integer, any at all.");
    EXPECT_EQ(abs.Result, "int.");
    // The blank line right after "-- Example" is dropped, but the comment inside the example is
    // kept, while the comment at the top of the text appears nowhere.
    EXPECT_EQ(abs.Example, "# kept: examples are verbatim\nbegin\n  IntOut(0, Abs(-2))\nend\n");
    EXPECT_TRUE(abs.HasArguments && abs.HasResult && abs.HasErrors && abs.HasExample);
    // Ran has no Example section, so its flag stays false.
    EXPECT_FALSE(pages[1].HasExample);
    // Each problem gives the file and the line counted from one, in the order met: the duplicate
    // page, the unknown name, the section under the refused page, the argument line without a
    // colon, the repeated Result, and the unknown Remarks.
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "t.txt:22: a second page for Abs",
                            "t.txt:23: no intrinsic is named Nothing",
                            "t.txt:24: a section outside a page",
                            "t.txt:27: an argument line without \"NAME: \"",
                            "t.txt:29: a second Result section",
                            "t.txt:30: an unknown section Remarks",
                        }));
}

TEST(IntrinsicHelp, RendersMarkdownAndPlainText)
{
    // Lookup ignores case, so "ChOut" finds slot 8.
    const std::optional<TIntrinsicHelp> page = IntrinsicHelp("ChOut");
    ASSERT_TRUE(page.has_value());
    const std::string md = IntrinsicHelpMarkdown(*page);
    // Markdown opens with the prototype in a fenced block, followed by a blank line.
    EXPECT_TRUE(md.starts_with("```\nChOut(device, byte);\n```\n\n")) << md;
    EXPECT_NE(md.find("**Arguments**\n\n- `device`: "), std::string::npos) << md;
    EXPECT_NE(md.find("**Example**\n\n```\n"), std::string::npos) << md;
    const std::string text = IntrinsicHelpText(*page);
    EXPECT_TRUE(text.starts_with("ChOut(device, byte);\n\n")) << text;
    EXPECT_NE(text.find("\nArguments:\n  device: "), std::string::npos) << text;

    // HTML: the prototype first, paragraphs kept, markup in the text escaped.
    std::vector<std::string> problems;
    // A page parsed from text so that the whole HTML can be compared. Its summary holds a colon, a
    // blank line, and the characters < and & that must be escaped.
    const std::vector<TIntrinsicHelp> pages = ParseIntrinsicHelp(
        {{"t.txt", "== Restart\nRuns it again: from the top. More.\n\nIf A < B & C.\n-- Arguments\nNone.\n"
                   "-- Result\nNone.\n-- Errors\nNone.\n-- Example\nif A<B then Restart\n"}},
        problems);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(problems.empty());
    // The prototype is bold inside code, each summary paragraph becomes its own <p>, and each
    // section gets an <h3>. The example goes in <pre> with its newline kept and its < escaped.
    EXPECT_EQ(IntrinsicHelpHtml(pages[0]),
              "<p><code><b>Restart;</b></code></p><p>Runs it again: from the top. More.</p><p>If A &lt; B &amp; C.</p>"
              "<h3>Arguments</h3><p>None.</p><h3>Result</h3><p>None.</p><h3>Errors</h3><p>None.</p>"
              "<h3>Example</h3><pre>if A&lt;B then Restart\n</pre>");
    // Here the summary is cut at the colon and a full stop is put in its place.
    EXPECT_EQ(IntrinsicHelpFirstSentence(pages[0]), "Runs it again.");
    EXPECT_EQ(IntrinsicHelpFirstSentence(*IntrinsicHelp("Abs")), "Gives the absolute value of an integer.");
}
