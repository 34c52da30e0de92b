/*
 * Exercises the editor's file commands inside a fresh temporary directory per test. The commands
 * covered are opening, saving with a .BAK backup, and falling back to ruksave.rut when the backup
 * cannot be made. Further tests cover write errors, save-changes prompts, wide-character files
 * that open read-only, the Ctrl+Z end marker, saving through links and the defaults the file
 * choosers offer. The fixture ties a TEditorFiles to an edit engine and to a fake UI service,
 * which records the messages and dialogs it is shown and hands back queued answers and file names.
 * OnSaveAs is counted so each test can check whether a save fired it.
 */
#include "ide/editor/FileCommands.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace atov;

namespace {

struct Files : ::testing::Test {
    fs::path dir;
    FakeUiServices ui;
    TEditEngine engine;
    // Members are built in declaration order, so engine and ui already exist when files takes
    // them.
    TEditorFiles files{engine, &ui};
    int saveAs = 0;

    void SetUp() override
    {
        // mkdtemp rewrites the six X's in place, so the template must be a writable array rather
        // than a literal; TearDown removes the whole directory.
        char tmpl[] = "/tmp/atov-files-XXXXXX";
        dir = ::mkdtemp(tmpl);
        files.OnSaveAs = [this] { ++saveAs; };
    }
    void TearDown() override
    {
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    static std::string read(const std::string& name)
    {
        std::string data;
        readWholeFile(name, data);
        return data;
    }
    static void write(const std::string& name, const std::string& data) { writeFileAtomic(name, data); }
};

} // namespace

TEST_F(Files, SaveMakesBackupAndKeepsPermissions)
{
    std::string name = path("prog.tov");
    // The mode is set after writing, so a later check shows that the save carries 0751 over to the
    // rewritten file.
    write(name, "old\r\n");
    ::chmod(name.c_str(), 0751);
    ASSERT_TRUE(files.OpenFile(name));
    EXPECT_EQ(files.CurrentFile, name);
    // A successful open sets CurrentFile and also raises FileChange.
    EXPECT_TRUE(files.FileChange);
    engine.InsertString("new ");
    ASSERT_TRUE(engine.IsModified);
    ASSERT_TRUE(files.SaveHandler());
    EXPECT_EQ(read(name), "new old\r\n");
    // The backup takes the place of the extension, so prog.tov backs up to prog.BAK with the old
    // bytes, CRLF included.
    EXPECT_EQ(read(path("prog.BAK")), "old\r\n");
    EXPECT_FALSE(engine.IsModified);
    EXPECT_EQ(saveAs, 1);
    struct stat st;
    ::stat(name.c_str(), &st);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Files, BakFileIsNotBackedUp)
{
    // A file whose extension is already bak (lower case here) gets no backup of its own.
    std::string name = path("prog.bak");
    write(name, "x");
    ASSERT_TRUE(files.OpenFile(name));
    engine.InsertString("y");
    ASSERT_TRUE(files.SaveHandler());
    EXPECT_EQ(read(name), "yx");
    EXPECT_FALSE(fs::exists(path("prog.BAK")));
    // With no extension in the last component, BackupName appends .BAK, so a dot in a directory
    // name or the leading dot of a hidden file does not count.
    EXPECT_EQ(BackupName("/a.b/c"), "/a.b/c.BAK");
    EXPECT_EQ(BackupName("/a/.hidden"), "/a/.hidden.BAK");
}

TEST_F(Files, FailedBackupGoesToRukSaveWithWarning)
{
    std::string name = path("prog.tov");
    write(name, "old");
    fs::create_directory(path("prog.BAK")); // the backup cannot be made
    ASSERT_TRUE(files.OpenFile(name));
    engine.InsertString("new ");
    // The save reports failure even though the text reached ruksave.rut beside the file; the
    // original, the modified flag, both file names and the OnSaveAs count all stay as they were.
    EXPECT_FALSE(files.SaveHandler());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "File is open by another program.\r\nResults saved to: " + path("ruksave.rut"));
    EXPECT_EQ(read(path("ruksave.rut")), "new old");
    EXPECT_EQ(read(name), "old");
    EXPECT_TRUE(engine.IsModified);
    EXPECT_EQ(files.CurrentFile, name);
    EXPECT_EQ(engine.Filename, name);
    EXPECT_EQ(saveAs, 0);
}

TEST_F(Files, FailedWriteIsReportedAndKeepsModified)
{
    // A directory as the Save As target makes the write fail, and the system's error text reaches
    // the shown message.
    fs::create_directory(path("isdir.tov"));
    engine.InsertString("text");
    ui.fileNames.push_back(path("isdir.tov"));
    EXPECT_FALSE(files.SaveAsHandler());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("Is a directory"), std::string::npos) << ui.shown[0].text;
    EXPECT_TRUE(engine.IsModified);
    EXPECT_EQ(saveAs, 0);
}

TEST_F(Files, OpenMissingAndSaveChangesPrompts)
{
    // A missing file fails with its own message before any save prompt is asked.
    EXPECT_FALSE(files.OpenFile(path("nothere.tov")));
    EXPECT_EQ(ui.lastText(), "File Does Not Exist.");

    std::string a = path("a.tov");
    write(a, "A");
    engine.InsertString("draft");
    // Answers are used in order by the Save Changes? prompt: Cancel aborts the open and keeps the
    // draft, No discards it, and Yes saves to the current file first.
    ui.answers.push_back(MsgAnswer::Cancel);
    EXPECT_FALSE(files.OpenFile(a));
    EXPECT_EQ(ui.lastText(), "Save Changes?");
    EXPECT_EQ(engine.GetText(), "draft");

    ui.answers.push_back(MsgAnswer::No);
    ASSERT_TRUE(files.OpenFile(a));
    EXPECT_EQ(engine.GetText(), "A");
    // Opening clears the undo history, so Undo cannot bring the draft back.
    engine.Undo();
    EXPECT_EQ(engine.GetText(), "A"); // nothing of the draft comes back

    engine.InsertString("B");
    ui.answers.push_back(MsgAnswer::Yes);
    // Yes writes the edit to a.tov before NewHandler empties the buffer, clears CurrentFile and
    // the modified flag and leaves nothing to undo.
    ASSERT_TRUE(files.NewHandler());
    EXPECT_EQ(read(a), "BA");
    EXPECT_EQ(files.CurrentFile, "");
    EXPECT_EQ(engine.GetText(), "");
    EXPECT_FALSE(engine.IsModified);
    engine.Undo();
    EXPECT_EQ(engine.GetText(), "");
}

TEST_F(Files, WideCharacterFileOpensReadOnly)
{
    std::string name = path("wide.tov");
    // These bytes make a wide-character file: it opens, but the engine turns read-only with a
    // warning, and a direct save fails and leaves the bytes untouched.
    write(name, std::string("\xFF\xFE" "a\0\x3A\x26", 6));
    ASSERT_TRUE(files.OpenFile(name));
    EXPECT_TRUE(engine.ReadOnly);
    EXPECT_NE(ui.lastText().find("read-only"), std::string::npos);
    std::string error;
    EXPECT_FALSE(engine.SaveToFile(name, &error));
    EXPECT_EQ(read(name), std::string("\xFF\xFE" "a\0\x3A\x26", 6));
    // The next plain file is editable again; a view made read-only on purpose stays so.
    std::string plain = path("plain.tov");
    write(plain, "p");
    ASSERT_TRUE(files.OpenFile(plain));
    EXPECT_FALSE(engine.ReadOnly);
    engine.ReadOnly = true;
    ASSERT_TRUE(files.OpenFile(name));
    ASSERT_TRUE(files.NewHandler());
    EXPECT_TRUE(engine.ReadOnly);
}

TEST_F(Files, AppendEofAddsAndDropsCtrlZ)
{
    std::string name = path("eof.tov");
    // With AppendEOF a save adds a trailing Ctrl+Z, and a load drops it again, so the text after
    // the last CRLF returns as one empty line.
    engine.AppendEOF = true;
    engine.InsertString("x\r\n");
    ASSERT_TRUE(engine.SaveToFile(name));
    EXPECT_EQ(read(name), "x\r\n\x1A");
    ASSERT_TRUE(engine.LoadFromFile(name));
    EXPECT_EQ(engine.Buffer().Lines, (TLines{"x", ""}));
}

TEST_F(Files, SavingThroughALinkKeepsTheLinks)
{
    std::string real = path("real.tov");
    write(real, "old");
    std::string soft = path("soft.tov");
    // The link target is relative and resolves against the link's own directory.
    fs::create_symlink("real.tov", soft);
    std::string hard = path("hard.tov");
    fs::create_hard_link(real, hard);

    ASSERT_TRUE(files.OpenFile(soft));
    engine.InsertString("new ");
    // The save writes through the link: soft stays a symlink, and both names of the hard-linked
    // file still share the new text with a link count of 2. The backup is named after the name
    // that was opened.
    ASSERT_TRUE(files.SaveHandler());
    EXPECT_TRUE(fs::is_symlink(soft));
    EXPECT_EQ(read(real), "new old");
    EXPECT_EQ(read(hard), "new old"); // still one file under both names
    EXPECT_EQ(read(path("soft.BAK")), "old");
    EXPECT_EQ(fs::hard_link_count(real), 2u);
}

TEST_F(Files, ChoosersOfferTheCurrentFileOrTheOwnersDefault)
{
    // With no file open, Save As offers these SaveDialog defaults plus the default extension tov;
    // the fake chooser has no queued name, so the dialog cancels.
    files.SaveDialog.fileName = "Test.tov";
    files.SaveDialog.folder = ".";
    files.SaveDialog.filter = "tov Source|*.tov|Any File (*.*)|*.*";
    EXPECT_FALSE(files.SaveAsHandler()); // cancelled
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].fileName, "Test.tov");
    EXPECT_EQ(ui.dialogs[0].folder, ".");
    EXPECT_EQ(ui.dialogs[0].filter, "tov Source|*.tov|Any File (*.*)|*.*");
    EXPECT_EQ(ui.dialogs[0].defaultExt, "tov");

    std::string name = path("named.tov");
    write(name, "x");
    ASSERT_TRUE(files.OpenFile(name));
    // Once a file is open, Save As and Open both offer its full path as the file name.
    EXPECT_FALSE(files.SaveAsHandler());
    EXPECT_FALSE(files.OpenHandler());
    ASSERT_EQ(ui.dialogs.size(), 3u);
    EXPECT_EQ(ui.dialogs[1].fileName, name);
    EXPECT_EQ(ui.dialogs[2].fileName, name);
    EXPECT_EQ(ui.dialogs[2].title, "Open");
}
