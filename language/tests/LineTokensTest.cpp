// The lexer's line rules and the colouring classes made from them: a table of
// token kinds, states carried over line ends, and incremental re-lexing
// checked against lexing the whole text after random edits.
#include "language/LanguageService.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace atov;
using namespace atov::language;

namespace {

// "text:class" for every classed token of each line, lexed from the top.
std::string classes(const std::vector<std::string>& lines, const NameClasses* names = nullptr)
{
    std::string s;
    LexState st = LexState::Code;
    for (const std::string& l : lines) {
        std::vector<ClassedToken> out;
        st = ClassifyLine(l, st, names, out);
        for (const ClassedToken& t : out)
            s += l.substr(static_cast<size_t>(t.Start), static_cast<size_t>(t.Length)) + ":" + TokenClassName(t.Class) + " ";
        s += "| ";
    }
    return s;
}

TEST(LineTokens, ClassesOfEachKindOfToken)
{
    struct Case {
        std::string line, want;
    } cases[] = {
        {"begin end while", "begin:keyword end:keyword while:keyword | "},
        {"beginning pro", "beginning:keyword pro:keyword | "},
        {"bogus qq", "bogus:invalid qq:invalid | "},
        {"true false", "true:constant false:constant | "},
        {"X:= 12 + 3.5e-2 + $1F_FF + %10_1 + ^A + .5;", "12:number 3.5e-2:number $1F_FF:number %10_1:number ^A:number .5:number | "},
        {"Text(0, \"a^\"b\");", "Text:intrinsic 0:number \"a^\"b\":string | "},
        {"X \\ a comment \\ Y", "\\ a comment \\:comment | "},
        {"X \\\\ to the end \\ still", "\\\\ to the end \\ still:comment | "},
        {"^\" ^\\", "^\":number ^\\:number | "},
        {"include lib.tov; X", "include:include  lib.tov;:include | "},
        {"Rec.Field:= ChOut", "ChOut:intrinsic | "},
        {"X1_y", "| "},
    };
    for (const Case& c : cases) EXPECT_EQ(classes({c.line}), c.want) << c.line;
}

TEST(LineTokens, StringsAndIncludeNamesRunOnCommentsDoNot)
{
    // a string over three lines, an unterminated one at the end
    EXPECT_EQ(classes({"Text(0, \"one", "two", "three\"); begin", "\"open"}),
              "Text:intrinsic 0:number \"one:string | two:string | three\":string begin:keyword | \"open:string | ");
    // a comment stops at its line's end: the next line is code again
    EXPECT_EQ(classes({"\\ open comment begin", "begin"}), "\\ open comment begin:comment | begin:keyword | ");
    EXPECT_EQ(classes({"include", "  lib.tov", "; end"}), "include:include |   lib.tov:include | ;:include end:keyword | ");
}

TEST(LineTokens, NamesAreColouredByWhatTheCompileDeclared)
{
    const std::string text = "define Limit = 3;\r\ntype Pt = record int X; end;\r\nint Count; Pt P;\r\n"
                             "proc Show(N);\r\nint N;\r\nIntOut(0, N);\r\n"
                             "begin Count:= Limit; P.X:= 1; Show(Count) end\r\n";
    auto a = Analyze(text, "", {});
    ASSERT_EQ(a->Result.Errors, 0);
    EXPECT_EQ(classes({"Count Limit Pt P.X Show IntOut Unknown"}, &a->Names),
              "Count:variable Limit:constant Pt:type P.X:variable Show:procedure IntOut:intrinsic | ");
}

// A document as lines, changed by random edits; the incremental states must
// equal those of lexing the whole text each time.
TEST(IncrementalLexer, SameStatesAsAFullLexAfterRandomEdits)
{
    const std::vector<std::string> pieces = {"\"", "begin ", "X:= 1;", "\\ c \\", "include a;", "include", ";", "^\"",
                                             "Text(0, \"s\");", "", "  ", "end", "\\\\ rest \"", "^"};
    std::mt19937 rng(12345);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<std::string> doc;
    for (int i = 0; i < 300; ++i) doc.push_back(pieces[pick(pieces.size())] + pieces[pick(pieces.size())]);
    IncrementalLexer inc;
    auto getter = [&](std::int32_t i) -> std::string_view { return doc[static_cast<size_t>(i)]; };
    inc.update(static_cast<std::int32_t>(doc.size()), getter);
    for (int round = 0; round < 400; ++round) {
        const size_t at = pick(doc.size() + 1);
        switch (pick(4)) {
        case 0: if (at < doc.size()) doc[at] += pieces[pick(pieces.size())]; break;
        case 1: doc.insert(doc.begin() + static_cast<long>(at), pieces[pick(pieces.size())]); break;
        case 2: if (at < doc.size() && doc.size() > 1) doc.erase(doc.begin() + static_cast<long>(at)); break;
        case 3: if (at < doc.size() && !doc[at].empty()) doc[at].erase(pick(doc[at].size()), 1); break;
        }
        inc.update(static_cast<std::int32_t>(doc.size()), getter);
        // ask for a few lines (as a paint would), then check them all
        for (int k = 0; k < 3; ++k) inc.stateBefore(static_cast<std::int32_t>(pick(doc.size())), getter);
        LexState full = LexState::Code;
        std::vector<atov::compiler::LineToken> scratch;
        for (size_t i = 0; i < doc.size(); ++i) {
            ASSERT_EQ(inc.stateBefore(static_cast<std::int32_t>(i), getter), full) << "round " << round << " line " << i;
            full = atov::compiler::LexLine(doc[i], full, scratch);
        }
    }
}

TEST(IncrementalLexer, AnEditRelexesOnlyUntilTheStateMatches)
{
    std::vector<std::string> doc(100000, "X:= X + 1; \\ count \\");
    IncrementalLexer inc;
    auto getter = [&](std::int32_t i) -> std::string_view { return doc[static_cast<size_t>(i)]; };
    inc.update(static_cast<std::int32_t>(doc.size()), getter);
    inc.stateBefore(100000, getter);
    doc[500] = "X:= Y + 1;";
    inc.update(static_cast<std::int32_t>(doc.size()), getter);
    EXPECT_EQ(inc.lastRelexed(), 1);
    doc[500] = "Text(0, \"open";
    inc.update(static_cast<std::int32_t>(doc.size()), getter);
    EXPECT_GT(inc.lastRelexed(), 1); // the string now runs on
    EXPECT_EQ(inc.stateBefore(99999, getter), LexState::InString);
}

} // namespace
