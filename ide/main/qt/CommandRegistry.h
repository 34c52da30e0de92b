#pragma once
// The IDE's commands, each declared once (CommandTable.cpp): its id, its menu
// and text with the mnemonic, its keys in the Classic and the Standard
// mapping, when it is enabled, and its handler. The menus, the buttons of
// the tool bars, the keys and the key tables of the help page and the README
// all come from that table, so a command runs the same way from each.
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace atov::ide {

struct IdeContext;

// When a command can run; otherwise its menu item and button are greyed and
// its keys do nothing.
enum class When {
    Always,
    Running,   // a program (or a debugger or profiler run) holds the machine
};

struct CommandDef {
    const char* id;       // the action's object name
    const char* menu;     // "&File", "&Options/&Key Mapping"; "" for a button only
    const char* text;     // menu text with its mnemonic; "-" a separator, ">" a sub-menu filled elsewhere
    const char* classic;  // key in the Classic mapping ("" none)
    const char* standard; // key in the Standard mapping ("" none)
    When when;
    void (*run)(IdeContext&);
    bool (*checked)(IdeContext&); // a check mark (nullptr: none)
    const char* keyHelp;  // the row of the key tables that shows its keys (nullptr: not listed)
    const char* keyNote;  // said after its keys in the help's table ("" none)
};

// Every command of the IDE, in menu order.
const std::vector<CommandDef>& IdeCommandTable();

// The rows of the key tables: one per keyHelp text, its commands' keys joined by " / ".
struct CommandKeyRow {
    std::string command, classic, standard;
};
std::vector<CommandKeyRow> CommandKeyRows();

class CommandRegistry : public QObject {
public:
    explicit CommandRegistry(IdeContext& context, QObject* parent = nullptr);

    // Builds the menus of the table into the bar (once).
    void buildMenus(QMenuBar* bar);
    // A push button that runs the command (a tool bar's button).
    QPushButton* button(const char* id, const QString& caption, QWidget* parent);
    QAction* action(const QString& id) const;
    QMenu* submenu(const QString& id) const;
    const CommandDef* find(const QString& id) const;
    // The command a key runs in the present mapping, or nullptr.
    const CommandDef* commandForKey(const QKeySequence& key) const;

    // Runs the command when it is enabled; no exception leaves it (a
    // failure is reported). True when it ran.
    bool run(const QString& id);
    bool enabled(const CommandDef& c) const;
    // The keys of the mapping: shortcuts of every action.
    void applyKeyMapping(bool standard);
    // Greys and checks the actions and buttons after a change of state.
    void updateStates();

    // Tests see each command that runs instead of running it (nullptr: run).
    std::function<void(const std::string& id)> Probe;

private:
    QKeySequence keyOf(const CommandDef& c) const;
    IdeContext& ctx_;
    bool standard_ = false;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> submenus_;
    std::vector<std::pair<QPushButton*, const CommandDef*>> buttons_;
};

// The Stop command's keys: Ctrl+F2 and Ctrl+Break, from any focus.
QList<QKeySequence> StopKeys();

// Runs a command handler; an exception becomes a message box.
void Guarded(const std::function<void()>& command);

} // namespace atov::ide
