/*
 * Tests searching open editors and folders for text, with results added as search rows to a
 * TMessageList, and the helpers that match file masks and split a search path. Lines serves fixed
 * lines as an editor, so column and row checks need no real editor. TempDir builds a folder per
 * test, named by process id and test name. Folder searches run with a ScriptedPump installed
 * through ScopedPump, so the search's periodic pumping runs scripted actions the tests control.
 */
#include "ide/main/model/GlobalSearch.h"

#include "platform/EventPump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace atov;
using namespace atov::ide;
namespace fs = std::filesystem;

namespace {

// Lines returns its constructor's values unchanged; line(i) does no range check, so callers must
// stay below lineCount.
class Lines : public SearchLineSource {
public:
    Lines(std::string name, bool main, int id, std::vector<std::string> lines)
        : name_(std::move(name)), main_(main), id_(id), lines_(std::move(lines)) {}
    std::string fileName() const override { return name_; }
    bool isMain() const override { return main_; }
    int editorId() const override { return id_; }
    int lineCount() const override { return static_cast<int>(lines_.size()); }
    std::string line(int i) const override { return lines_[static_cast<std::size_t>(i)]; }

private:
    std::string name_;
    bool main_;
    int id_;
    std::vector<std::string> lines_;
};

struct TempDir {
    fs::path root;
    TempDir()
    {
        root = fs::temp_directory_path() / ("atov_search_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left under the same name by an earlier run with the same process id.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempDir() { fs::remove_all(root); }
    void write(const std::string& rel, const std::string& text)
    {
        fs::create_directories((root / rel).parent_path());
        // Binary mode keeps the "\r\n" written for b.TOV exactly as given.
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

} // namespace

TEST(OpenEditorSearch, ColumnsOfEveryHitAndWholeWords)
{
    Lines main("/w/prog.tov", true, 1, {"begin", "  Count := Count + 1;", "end;"});
    // An unnamed, non-main editor; its rows can be traced back only through editor id 7.
    Lines aux("", false, 7, {"Counter := 0; count"});
    TMessageList l;
    SearchOptions o{"Count", false, false};
    EXPECT_EQ(SearchOpenEditors(o, {&main, &aux}, l), 4);
    ASSERT_EQ(l.count(), 4);
    EXPECT_EQ(l.at(0).Text, "Search: prog.tov(1)   Count := Count + 1;");
    // "Search: prog.tov(1) " is 20 characters; the hit starts at column 2.
    EXPECT_EQ(l.at(0).Info.SearchCol1, 23);
    EXPECT_EQ(l.at(0).Info.SearchCol2, 28);
    EXPECT_EQ(l.at(0).Text.substr(22, 5), "Count");
    // Column is the 0-based index in the source line: the second "Count" in "  Count := Count +
    // 1;" starts at 11.
    EXPECT_EQ(l.at(1).Info.Info.Column, 11);
    EXPECT_EQ(l.at(1).Text.substr(static_cast<std::size_t>(l.at(1).Info.SearchCol1 - 1), 5), "Count");
    EXPECT_EQ(l.at(0).Info.Info.SourceType, stMain);
    // A row from a non-main editor is marked stInclude.
    EXPECT_EQ(l.at(2).Info.Info.SourceType, stInclude);
    EXPECT_EQ(l.at(2).EditorId, 7); // an unnamed editor is found by its identity

    TMessageList w;
    o.wholeWords = true;
    o.caseSensitive = true;
    EXPECT_EQ(SearchOpenEditors(o, {&main, &aux}, w), 2); // not "Counter", not "count"
}

TEST(FolderSearchTest, MasksSubfoldersWholeWordsAndFirstOccurrenceOnly)
{
    TempDir t;
    t.write("a.tov", "x := Count + Count;\nCounter Count\nnothing\n");
    t.write("b.TOV", "Count\r\n");
    t.write("notes.txt", "Count\n");
    t.write("sub/c.tov", "  Count;\n");
    ScriptedPump pump;
    ScopedPump scope(pump);

    // The path given after the options names a.tov as the main file, so its rows are marked
    // stMain.
    auto run = [&](const std::string& path, bool subdirs, bool whole, std::vector<std::string>* warnings = nullptr) {
        TMessageList l;
        FolderSearch fsearch;
        FolderSearch::Callbacks cb;
        cb.warning = [&](const std::string& w) {
            if (warnings)
                warnings->push_back(w);
        };
        fsearch.run(SearchOptions{"Count", false, whole}, path, subdirs, (t.root / "a.tov").string(), l, cb);
        // FoundCount must agree with the rows added, whatever the options.
        EXPECT_EQ(fsearch.FoundCount, l.count());
        return l;
    };

    TMessageList all = run(t.root.string(), true, false);
    // The default mask *.tov skips notes.txt and still matches b.TOV; "Counter" counts as a hit
    // when whole words are off.
    ASSERT_EQ(all.count(), 4); // a.tov twice (one hit per line), b.TOV, sub/c.tov
    EXPECT_EQ(all.at(0).Info.Info.SourceType, stMain);
    // Line is 1 for the second line of a.tov, so lines here count from 0.
    EXPECT_EQ(all.at(1).Info.Info.Line, 1);
    EXPECT_EQ(all.at(2).Info.Info.Filename, (t.root / "b.TOV").string());
    EXPECT_EQ(all.at(2).Info.Description, "Count");
    EXPECT_EQ(all.at(3).Info.Info.Column, 2);

    // A trailing slash keeps the default mask; without subfolders sub/c.tov is left out.
    EXPECT_EQ(run(t.root.string() + "/", false, false).count(), 3);     // no subfolder
    EXPECT_EQ(run(t.root.string() + "/*.TXT", false, false).count(), 1); // mask ignores case
    EXPECT_EQ(run(t.root.string() + "/*.*", true, false).count(), 5);
    // The bare name "b" becomes the mask b.tov, which matches b.TOV regardless of case.
    EXPECT_EQ(run(t.root.string() + "/b", false, false).count(), 1); // ".tov" added
    // "Counter Count": only the first occurrence is tested, so no hit.
    EXPECT_EQ(run(t.root.string(), false, true).count(), 2);

    std::vector<std::string> warnings;
    // A link to a missing file matches the mask but cannot be read, so it gives a warning and no
    // row.
    fs::create_symlink(t.root / "gone.tov", t.root / "dangling.tov");
    fs::create_directory_symlink(t.root, t.root / "sub" / "loop");
    TMessageList l = run(t.root.string(), true, false, &warnings);
    // A folder link back to the root adds no rows: the count stays 4.
    EXPECT_EQ(l.count(), 4);
    EXPECT_EQ(warnings, std::vector<std::string>{"Cannot open: dangling.tov"});
}

TEST(FolderSearchTest, AbortAndPumpEveryTenEntries)
{
    TempDir t;
    for (int i = 0; i < 25; ++i)
        t.write("f" + std::to_string(100 + i) + ".tov", "hit\n");
    ScriptedPump pump;
    ScopedPump scope(pump);
    TMessageList l;
    FolderSearch s;
    FolderSearch::Callbacks cb;
    int updates = 0;
    cb.progress = [&](const std::string&, const std::string& name, int files, int found) {
        ++updates;
        // Progress comes after every tenth file, before that file's hit is counted: at 10 files
        // the name is f109 and found is 9, which needs files taken in name order.
        EXPECT_EQ(files % 10, 0);
        EXPECT_EQ(name, "f" + std::to_string(100 + files - 1) + ".tov");
        EXPECT_EQ(found, files - 1);
    };
    pump.add([] {});
    // The first poll does nothing; the second sets AbortFlag, so the search stops after 20 of the
    // 25 files.
    pump.add([&] { s.AbortFlag = true; }); // "Abort" pressed during the second pump
    s.run(SearchOptions{"hit", false, false}, t.root.string(), false, "", l, cb);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(s.FileCount, 20);
    EXPECT_EQ(l.count(), 20); // the hits so far stay
    EXPECT_EQ(pump.polls(), 2u);
}

TEST(FolderSearchTest, MaskTable)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"a.tov", "*.tov", true},   {"A.TOV", "*.tov", true},  {"a.tovx", "*.tov", false},
        {"ab.tov", "?.tov", false}, {"a.tov", "?.tov", true},  {"noext", "*.*", true},
        {"x.tov", "x*", true},      {"main.c", "*a*.c", true}, {"", "*", true},
    };
    // "?" matches exactly one character, "*" any run including none, and matching ignores case.
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
    std::string folder, mask;
    // A folder that does not exist is still split: the trailing slash is dropped and the default
    // mask *.tov is used.
    SplitSearchPath("/no/such/dir/", folder, mask);
    EXPECT_EQ(folder, "/no/such/dir");
    EXPECT_EQ(mask, "*.tov");
    // A last part without an extension gets ".tov" added to form the mask.
    SplitSearchPath("/no/such/dir/prog", folder, mask);
    EXPECT_EQ(mask, "prog.tov");
}
