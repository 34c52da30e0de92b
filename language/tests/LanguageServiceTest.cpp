// The language service's analysis and queries on small programs: the range
// of a diagnostic's token, includes found beside the document, completion in
// a procedure body and after "Rec.", signature help following the commas,
// hover, definition, references, document symbols, and cancelling.
#include "language/BackgroundAnalyzer.h"
#include "language/LanguageService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace atov;
using namespace atov::language;

namespace {

// Every test first calls Analyze on a text, then passes the shared Analysis, together with a text
// that may have been edited since, to a query, the way an editor asks about an older analysis.
// kProgram's lines are numbered beside it, so a position such as {6, 0} names the start of
// "IntOut(0, Local)];". Tests append to or insert into kProgram to make the queried text differ
// from the compiled one. The helpers labels and has reduce completions to names, and the last test
// runs BackgroundAnalyzer on its worker thread.
const std::string kProgram = "type Vec = record real X, Y; end;\r\n"   // 0
                             "int Count; Vec Where;\r\n"                // 1
                             "define Limit = 10;\r\n"                   // 2
                             "proc Show(N, M);\r\n"                     // 3
                             "int N, M, Local;\r\n"                     // 4
                             "[Local:= N + M;\r\n"                      // 5
                             "IntOut(0, Local)];\r\n"                   // 6
                             "begin\r\n"                                // 7
                             "Where.X:= 1.0;\r\n"                       // 8
                             "Show(Count, Limit)\r\n"                   // 9
                             "end\r\n";                                 // 10

// Keeps the items' order, so a test can compare against an exact list such as {"X", "Y"}.
std::vector<std::string> labels(const Completion& c)
{
    std::vector<std::string> l;
    for (const CompletionItem& i : c.Items) l.push_back(i.Label);
    return l;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(LanguageService, DiagnosticsCoverTheTokenTheMessageIsAbout)
{
    auto a = Analyze("int Count;\r\nbegin\r\nCount:= Cuont + 1\r\nend\r\n", "", {});
    ASSERT_FALSE(a->Diagnostics.empty());
    const Diagnostic& d = a->Diagnostics.front();
    EXPECT_EQ(d.Level, Severity::Error);
    EXPECT_EQ(d.Number, 10); // undeclared name
    EXPECT_TRUE(d.At.File.empty());
    EXPECT_EQ(d.At.Where, (Range{{2, 8}, {2, 13}}));
    EXPECT_NE(d.Message.find("Undeclared"), std::string::npos);

    // A program without errors may still warn, so only the level of each remaining diagnostic is
    // checked.
    auto fine = Analyze(kProgram, "", {});
    EXPECT_EQ(fine->Result.Errors, 0);
    for (const Diagnostic& w : fine->Diagnostics) EXPECT_EQ(w.Level, Severity::Warning) << w.Message;
}

TEST(LanguageService, IncludesAreFoundBesideTheDocument)
{
    // mkdtemp fills in the XXXXXX and creates the folder, so each run gets a fresh folder in which
    // part.tov is the only file; main.tov is never written, since Analyze reads the text from
    // memory and uses the path only for its folder.
    char tmpl[] = "/tmp/atov_langXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir(tmpl);
    std::ofstream(dir / "part.tov") << "int Shared;\r\nproc Broken;\r\n[Shared:= Nope];\r\n";
    const std::string text = "include part.tov;\r\nbegin Shared:= 1 end\r\n";
    auto a = Analyze(text, (dir / "main.tov").string(), {});
    ASSERT_EQ(a->Diagnostics.size(), 1u);
    EXPECT_EQ(a->Diagnostics[0].At.File, (dir / "part.tov").string());
    EXPECT_EQ(a->Diagnostics[0].At.Where, (Range{{2, 10}, {2, 14}}));
    // go to the include file and to a name declared there
    auto inc = DefinitionAt(a.get(), text, {0, 10});
    ASSERT_EQ(inc.size(), 1u);
    EXPECT_EQ(inc[0].File, (dir / "part.tov").string());
    auto def = DefinitionAt(a.get(), text, {1, 7});
    ASSERT_EQ(def.size(), 1u);
    EXPECT_EQ(def[0].File, (dir / "part.tov").string());
    EXPECT_EQ(def[0].Where.Start, (Position{0, 4}));
    // unnamed: not found, reported on the directive
    auto lost = Analyze(text, "", {});
    ASSERT_FALSE(lost->Diagnostics.empty());
    EXPECT_EQ(lost->Diagnostics[0].At.Where.Start.Line, 0);
    std::filesystem::remove_all(dir);
}

TEST(LanguageService, CompletionInAProcedureBodyAndAfterARecordName)
{
    auto a = Analyze(kProgram, "", {});
    // in Show's body: its locals, the globals, the procedure, intrinsics
    std::string text = kProgram;
    const auto body = labels(Complete(a.get(), text, {6, 0}));
    for (const char* n : {"Local", "N", "Count", "Where", "Limit", "Show", "Vec", "IntOut"}) EXPECT_TRUE(has(body, n)) << n;
    EXPECT_TRUE(has(body, "begin")); // nothing typed: keywords too
    EXPECT_FALSE(has(labels(Complete(a.get(), text + "Lo", {11, 2})), "loop")); // a capital: no keywords
    // the main level: Show's locals are out of scope
    const auto main = labels(Complete(a.get(), text, {8, 0}));
    EXPECT_TRUE(has(main, "Count"));
    EXPECT_FALSE(has(main, "Local"));
    // a typed prefix, and the intrinsic's argument list with its first argument selected
    text = kProgram;
    text.insert(text.find("Where.X"), "IntO");
    Completion c = Complete(a.get(), text, {8, 4});
    EXPECT_EQ(c.Replace, (Range{{8, 0}, {8, 4}}));
    auto it = std::find_if(c.Items.begin(), c.Items.end(), [](const CompletionItem& i) { return i.Label == "IntOut"; });
    ASSERT_NE(it, c.Items.end());
    EXPECT_EQ(it->Insert, "IntOut(device, value)");
    EXPECT_EQ(it->Insert.substr(static_cast<size_t>(it->SelectStart), static_cast<size_t>(it->SelectLength)), "device");
    EXPECT_EQ(it->Snippet, "IntOut(${1:device}, ${2:value})");
    // fields after "Where."
    text = kProgram;
    // The line reads "Where.Where.X" and column 6 is just after the first dot; no field name is
    // typed yet, so Replace starts at the caret.
    text.insert(text.find("Where.X"), "Where.");
    c = Complete(a.get(), text, {8, 6});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(c.Replace.Start, (Position{8, 6}));
    // keywords for a lowercase word
    EXPECT_TRUE(has(labels(Complete(a.get(), "  whi", {0, 5})), "while"));
    // nothing inside a comment
    EXPECT_TRUE(Complete(a.get(), "\\ Cou", {0, 5}).Items.empty());
}

TEST(LanguageService, SignatureHelpFollowsTheCommas)
{
    auto a = Analyze(kProgram, "", {});
    struct Case {
        std::string line;
        int active;
        std::string label;
    } cases[] = {
        {"IntOut(", 0, "IntOut(device, value)"},
        {"IntOut(0, ", 1, "IntOut(device, value)"},
        {"IntOut(Abs(3), ", 1, "IntOut(device, value)"},
        {"IntOut(0, Abs(", 0, "int:= Abs(value)"},
        {"Show(1, ", 1, "Show(N, M)"},
    };
    for (const Case& c : cases) {
        const std::string text = kProgram + c.line;
        auto h = SignatureAt(a.get(), text, {11, static_cast<std::int32_t>(c.line.size())});
        ASSERT_TRUE(h.has_value()) << c.line;
        EXPECT_EQ(h->Label, c.label);
        EXPECT_EQ(h->Active, c.active) << c.line;
        ASSERT_GT(h->Parameters.size(), static_cast<size_t>(c.active));
    }
    // At column 14 the call is closed and the semicolon is behind the caret, so no call is open.
    EXPECT_FALSE(SignatureAt(a.get(), kProgram + "IntOut(0, 1); ", {11, 14}).has_value());
    EXPECT_FALSE(SignatureAt(a.get(), kProgram + "X", {11, 1}).has_value());
}

TEST(LanguageService, HoverDefinitionReferencesAndSymbols)
{
    auto a = Analyze(kProgram, "", {});
    auto h = HoverAt(a.get(), kProgram, {6, 2});
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->Text, "IntOut(device, value);");
    h = HoverAt(a.get(), kProgram, {5, 2});
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->Text, "int Local, level 1 (declared at line 5)");
    EXPECT_FALSE(HoverAt(a.get(), kProgram, {7, 2}).has_value()); // "begin"

    auto d = DefinitionAt(a.get(), kProgram, {9, 7}); // Count
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Where, (Range{{1, 4}, {1, 9}}));
    d = DefinitionAt(a.get(), kProgram, {9, 1}); // Show
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Where.Start.Line, 3);

    // In "[Local:= N" the N sits at column 9, so column 10 is just past it and still names it. The
    // three places come in text order: the parameter list (after the 10 characters of "proc
    // Show("), the "int N" declaration, and the use.
    auto refs = ReferencesAt(a.get(), kProgram, {5, 10}); // N in Show's body
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].Where.Start, (Position{3, 10}));
    EXPECT_EQ(refs[1].Where.Start, (Position{4, 4}));
    EXPECT_EQ(refs[2].Where.Start, (Position{5, 9}));

    auto syms = DocumentSymbols(*a);
    std::vector<std::string> names;
    for (const DocumentSymbol& s : syms) names.push_back(s.Name);
    EXPECT_TRUE(has(names, "Show"));
    EXPECT_TRUE(has(names, "Count"));
    auto show = std::find_if(syms.begin(), syms.end(), [](const DocumentSymbol& s) { return s.Name == "Show"; });
    ASSERT_NE(show, syms.end());
    EXPECT_EQ(show->Children.size(), 3u); // N, M, Local
}

TEST(LanguageService, QueriesOutsideTheTextAnswerNothing)
{
    auto a = Analyze(kProgram, "", {});
    // Lines and columns before or past the text; Complete and ReferencesAt are only required to
    // return without failing.
    for (Position p : {Position{-1, 0}, Position{50, 3}, Position{3, 900}, Position{0, -4}}) {
        EXPECT_FALSE(HoverAt(a.get(), kProgram, p).has_value());
        EXPECT_TRUE(DefinitionAt(a.get(), kProgram, p).empty());
        EXPECT_FALSE(SignatureAt(a.get(), kProgram, p).has_value());
        Complete(a.get(), kProgram, p);
        ReferencesAt(a.get(), kProgram, p);
    }
    // With no analysis, hover still answers from the intrinsic table.
    EXPECT_TRUE(HoverAt(nullptr, "IntOut", {0, 1}).has_value());
}

TEST(BackgroundAnalyzer, ANewerTextCancelsTheOlderCompile)
{
    std::string big;
    // 200000 declarations make the first compile long enough that the second submit arrives while
    // it is still running.
    for (int i = 0; i < 200000; ++i) big += "int V" + std::to_string(i) + ";\r\n";
    big += "begin end\r\n";
    std::mutex m;
    std::vector<std::uint64_t> done;
    {
        BackgroundAnalyzer bg([&](std::shared_ptr<const Analysis>, std::uint64_t v) {
            std::lock_guard<std::mutex> l(m);
            done.push_back(v);
        });
        bg.submit(big, "", {}, 1);
        while (bg.started() == 0) std::this_thread::yield();
        bg.submit("begin end\r\n", "", {}, 2);
        bg.waitIdle();
    }
    // The analyzer's scope has ended, so the callback can add no more versions; the cancelled
    // version 1 must not be reported.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{2}));
}

} // namespace
