// The command table drives the window: every command runs the same handler
// from its menu, its button and its key in both mappings, from both pages
// and from every tool window that does not take the key itself; the README
// and the help page show the table's keys.
#include "WindowFixture.h"

#include "ide/main/qt/CommandRegistry.h"
#include "ide/main/qt/HelpService.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTest>

#include <fstream>
#include <map>

using namespace atov;
using namespace atov::ide;
using namespace atov::ide::testing;

namespace {

class CommandTable : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QApplication::setActiveWindow(form.get());
    }
    // From here on commands are recorded instead of run.
    void probe()
    {
        form->commands().Probe = [this](const std::string& id) { ran.push_back(id); };
    }
    // The commands a key press ran.
    std::vector<std::string> press(QWidget* target, const QKeySequence& key)
    {
        ran.clear();
        QTest::keyClick(target, key[0].key(), key[0].keyboardModifiers());
        return ran;
    }
    std::vector<std::string> ran;
};

// Every action under its menus, by menu path ("&Options/&Key Mapping").
void collect(QMenu* menu, const QString& path, std::map<QString, std::pair<QString, QAction*>>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->menu())
            collect(a->menu(), path + "/" + a->menu()->title(), out);
        else if (!a->objectName().isEmpty())
            out[a->objectName()] = {path, a};
    }
}

std::vector<std::string> one(const char* id) { return {id}; }

// A tool window takes a key itself when one of its own shortcuts has it.
bool windowTakes(QWidget* window, const QKeySequence& key)
{
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (s->isEnabled() && s->key() == key)
            return true;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->isEnabled() && a->shortcuts().contains(key))
            return true;
    return false;
}

} // namespace

TEST_F(CommandTable, EveryCommandRunsFromItsMenuAndButtonOrIsGreyedWhereTheTableSays)
{
    probe();
    std::map<QString, std::pair<QString, QAction*>> menus;
    for (QAction* top : form->menuBar()->actions())
        if (top->menu())
            collect(top->menu(), top->menu()->title(), menus);
    int commands = 0;
    for (const CommandDef& c : IdeCommandTable()) {
        if (!*c.id || !c.run)
            continue;
        SCOPED_TRACE(c.id);
        ++commands;
        QAction* a = form->action(c.id);
        ASSERT_NE(a, nullptr);
        if (*c.menu) {
            ASSERT_TRUE(menus.count(c.id));
            EXPECT_EQ(menus[c.id].first.toStdString(), c.menu);
            EXPECT_EQ(menus[c.id].second, a);
            EXPECT_EQ(a->text().toStdString(), c.text);
        }
        const bool enabled = c.when == When::Always; // nothing runs
        EXPECT_EQ(a->isEnabled(), enabled);
        ran.clear();
        a->trigger();
        EXPECT_EQ(ran, enabled ? one(c.id) : std::vector<std::string>{});
    }
    EXPECT_GE(commands, 50);

    // The buttons run their commands; Stop is greyed while nothing runs.
    BuildRunController& b = form->build();
    ConsolePageController& con = form->consolePage();
    const std::pair<QPushButton*, const char*> buttons[] = {
        {b.CompileBtn, "Compile1"}, {b.RunBtn, "Run1"}, {b.StandAloneBtn, "BuildStandAlone1"}, {b.Run2Btn, "Run1"},
        {b.PauseBtn, "Pause1"}, {con.ResetZoomBtn, "ResetZoom1"}, {con.ZoomOutBtn, "ZoomOut1"},
        {con.ZoomInBtn, "ZoomIn1"}};
    for (auto [button, id] : buttons) {
        ran.clear();
        button->click();
        EXPECT_EQ(ran, one(id)) << id;
    }
    EXPECT_FALSE(b.StopBtn->isEnabled());
    EXPECT_FALSE(form->commands().run("Stop1"));
}

TEST_F(CommandTable, EveryKeyRunsItsCommandFromBothPagesAndEveryToolWindow)
{
    program("int N;\r\nbegin\r\nN:= 1;\r\nIntOut(0, N);\r\nend\r\n");
    // The tool windows, each opened by its command.
    for (const char* id : {"StackDump1", "Device10", "Disassembly1", "IntrinsicState1", "CompilerDumps1",
                           "Constants1", "VGAModes1", "FileProps1", "Shortcuts1", "Profiler1", "LineNumbers1",
                           "DebugConsole1"}) {
        SCOPED_TRACE(id);
        const auto before = QApplication::topLevelWidgets();
        ASSERT_TRUE(form->commands().run(id));
        QApplication::processEvents();
        // A tool window that opens takes the focus.
        QWidget* active = QApplication::activeWindow();
        ASSERT_NE(active, nullptr);
        EXPECT_NE(active, form.get());
        EXPECT_TRUE(active->isVisible());
    }
    std::vector<QWidget*> tools;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != form.get() && w->isVisible() && w->windowType() != Qt::Popup && !w->isModal())
            tools.push_back(w);
    EXPECT_GE(tools.size(), 10u);
    probe();

    for (bool standard : {false, true}) {
        form->settings().SetKeyMapping(standard);
        SCOPED_TRACE(standard ? "Standard" : "Classic");
        for (const CommandDef& c : IdeCommandTable()) {
            const QKeySequence key(QString::fromUtf8(standard ? c.standard : c.classic));
            if (!*c.id || key.isEmpty())
                continue;
            SCOPED_TRACE(c.id);
            const auto expected = c.when == When::Always ? one(c.id) : std::vector<std::string>{};
            // The IDE page: the editor does its own editing commands itself.
            QApplication::setActiveWindow(form.get());
            form->docs().focusEditor(form->docs().SourceEdit);
            const auto inEditor = press(QApplication::focusWidget(), key);
            const bool editing = std::string(c.id) == "Undo1" || std::string(c.id) == "Redo1" ||
                                 std::string(c.id) == "Cut1" || std::string(c.id) == "Copy1" ||
                                 std::string(c.id) == "Paste1" || std::string(c.id) == "SelectAll1";
            if (!(editing && inEditor.empty())) {
                EXPECT_EQ(inEditor, expected) << "IDE page";
            }
            // The Console page, nothing running.
            form->IDEPageControl->setCurrentWidget(form->ConsolePage);
            QApplication::setActiveWindow(form.get());
            form->console().widget()->setFocus();
            EXPECT_EQ(press(form->console().widget(), key), expected) << "Console page";
            form->IDEPageControl->setCurrentWidget(form->IDEPage);
            for (QWidget* w : tools) {
                QApplication::setActiveWindow(w);
                const bool own = windowTakes(w, key);
                EXPECT_EQ(press(w, key), own ? std::vector<std::string>{} : expected)
                    << w->windowTitle().toStdString();
            }
        }
    }
    // The Debug Console keeps its own F9 (Run) and the Profiler its own.
    int ownF9 = 0;
    for (QWidget* w : tools)
        ownF9 += windowTakes(w, QKeySequence("F9"));
    EXPECT_GE(ownF9, 2);
}

// The README's table of the window's keys shows every command's keys as
// the command table has them, in both mappings.
TEST(CommandDocs, ReadmeKeyTableIsTheCommandTables)
{
    std::ifstream in(std::string(ATOV_SOURCE_DIR) + "/README.md", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    const auto from = readme.find("| Command | Classic | Standard |");
    ASSERT_NE(from, std::string::npos);
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const QString& line : QString::fromStdString(readme.substr(from)).split('\n')) {
        if (!line.startsWith("|"))
            break;
        const QStringList cells = line.split('|');
        if (cells.size() >= 5)
            rows[cells[1].trimmed().toStdString()] = {cells[2].trimmed().toStdString(),
                                                     cells[3].trimmed().toStdString()};
    }
    for (const CommandKeyRow& r : CommandKeyRows()) {
        SCOPED_TRACE(r.command);
        ASSERT_TRUE(rows.count(r.command));
        EXPECT_EQ(rows[r.command].first, r.classic);
        EXPECT_EQ(rows[r.command].second, r.standard);
    }
    // No command has a key that the tables leave out.
    for (const CommandDef& c : IdeCommandTable()) {
        if (*c.classic || *c.standard) {
            EXPECT_NE(c.keyHelp, nullptr) << c.id;
        }
    }
    // The help page shows the same rows.
    const QString page = HelpPageHtml("shortcuts");
    for (const CommandKeyRow& r : CommandKeyRows())
        EXPECT_TRUE(page.contains(QString::fromStdString(r.command).toHtmlEscaped())) << r.command;
}
