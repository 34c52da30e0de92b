// The IDE's "Stand Alone Program" command, with a fake launcher.
#include "ide/main/tests/WindowFixture.h"
#include "standalone/Builder.h"
#include "standalone/Payload.h"

#include <QAction>
#include <QPushButton>

#include <sys/stat.h>

using namespace atov;
using namespace atov::ide;
using namespace atov::ide::testing;

namespace {

// Sends every program start of the stand-alone command into started, so a build records the path
// instead of running anything. TearDown puts StartDetached back before the window fixture is torn
// down.
struct StandAlone : WindowTest {
    std::vector<std::string> started;
    void SetUp() override
    {
        WindowTest::SetUp();
        // The launcher is replaced by assigning to the reference that ProgramLauncher() returns.
        // The second argument is ignored, and returning true reports a successful start.
        standalone::ProgramLauncher() = [this](const std::string& program, std::string&) {
            started.push_back(program);
            return true;
        };
    }
    void TearDown() override
    {
        standalone::ProgramLauncher() = standalone::StartDetached;
        WindowTest::TearDown();
    }
};

} // namespace

TEST_F(StandAlone, BuildWritesTheProgramBesideTheSourceAndStartsIt)
{
    program("begin\r\n  Text(0, \"Hi\")\r\nend\r\n");
    form->build().StandAloneBtn->click();
    const fs::path built = dir / "prog";
    ASSERT_TRUE(fs::exists(built)) << ui.lastText();
    // X_OK asks whether this process may run the file, so the written program must carry an
    // execute bit.
    EXPECT_EQ(::access(built.c_str(), X_OK), 0);
    const standalone::TPayload p = standalone::ReadPayloadFile(built.string());
    EXPECT_EQ(p.Kind, standalone::pkCode);
    EXPECT_NE(p.Code.find('$'), std::string::npos);
    // Exactly one start, with the path of the file that was just written.
    EXPECT_EQ(started, std::vector<std::string>{built.string()});
    EXPECT_TRUE(hasText("Info: Stand-alone program written: " + built.string())) << ::testing::PrintToString(texts());
    EXPECT_TRUE(ui.shown.empty()) << ui.lastText();
}

TEST_F(StandAlone, CompileErrorsWarnAndWriteNothing)
{
    // Nowhere is never declared, which gives the single error counted below. The menu action
    // reaches the same command as the toolbar button.
    program("begin\r\n  Nowhere := 1\r\nend\r\n");
    form->action("BuildStandAlone1")->trigger();
    EXPECT_EQ(ui.lastText(), "Compile Errors, Cannot Create Program.");
    EXPECT_FALSE(fs::exists(dir / "prog"));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(hasText("Info: Errors Detected: 1")) << ::testing::PrintToString(texts());
}

// A new program has no file name yet, so the output goes to the current folder under the name
// Test.
TEST_F(StandAlone, UnsavedSourceBuildsTestInTheCurrentFolder)
{
    uiServices().setCurrentFolder(dir.string());
    form->docs().NewProgram();
    form->docs().SourceEdit->setText("begin Text(0, \"x\") end\r\n");
    form->build().StandAloneBtn->click();
    EXPECT_TRUE(fs::exists(dir / "Test")) << ui.lastText();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(fs::path(started[0]).filename(), "Test");
}

TEST_F(StandAlone, UnwritableTargetShowsTheSystemsMessageAndStartsNothing)
{
    program("begin end\r\n");
    fs::create_directories(dir / "prog"); // a folder where the program would go
    form->build().StandAloneBtn->click();
    // The failed write leaves the folder in place, and the message shown names the target.
    EXPECT_NE(ui.lastText().find("prog"), std::string::npos) << ui.lastText();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(fs::is_directory(dir / "prog"));
}
