/*
 * Turns the command table into Qt actions, menus and buttons, and runs commands through them. The
 * constructor makes one QAction per row that has an id and is neither a separator nor a sub-menu.
 * buildMenus places those actions under menus built from each row's slash-separated path, and
 * button makes push buttons bound to the same ids. Every trigger goes through run, which checks
 * the row's When value, calls its handler under Guarded (or passes the id to Probe), then
 * refreshes every action and button through updateStates. applyKeyMapping rewrites each action's
 * shortcuts from the Classic or the Standard column.
 */
#include "ide/main/qt/CommandRegistry.h"

#include "ide/main/model/IdeText.h"
#include "ide/main/qt/BuildRunController.h"
#include "ide/main/qt/IdeContext.h"
#include "platform/Errors.h"
#include "platform/UiServices.h"

#include <QAction>
#include <algorithm>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

namespace atov::ide {

void Guarded(const std::function<void()>& command)
{
    // No exception leaves a command handler: it is reported instead.
    try {
        // A StopRequest ends the command with no message; a std::exception shows its what() text,
        // and anything else shows a fixed line.
        command();
    } catch (const StopRequest&) {
    } catch (const std::exception& e) {
        uiServices().messageBox(std::string("The command failed: ") + e.what(), ProgramTitle, MsgKind::Error,
                                MsgButtons::Ok);
    } catch (...) {
        uiServices().messageBox("The command failed.", ProgramTitle, MsgKind::Error, MsgButtons::Ok);
    }
}

// Rows keep the order in which each keyHelp text first appears, and all commands sharing a text
// join one row: Undo1 and Redo1 both name "Undo / Redo", giving classic "Ctrl+O / Ctrl+Shift+O"
// and standard "Ctrl+Z / Ctrl+Y".
std::vector<CommandKeyRow> CommandKeyRows()
{
    std::vector<CommandKeyRow> rows;
    auto join = [](std::string& cell, const char* key) {
        // An empty key adds nothing, so a command with no key in one mapping leaves that cell as
        // it was, with no stray separator.
        if (!*key)
            return;
        if (!cell.empty())
            cell += " / ";
        cell += key;
    };
    for (const CommandDef& c : IdeCommandTable()) {
        if (!c.keyHelp)
            continue;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const CommandKeyRow& r) { return r.command == c.keyHelp; });
        if (it == rows.end()) {
            rows.push_back({c.keyHelp, "", ""});
            it = rows.end() - 1;
        }
        join(it->classic, c.classic);
        join(it->standard, c.standard);
    }
    // Notes are added in a second pass, after every key of the row has been joined, so Stop's
    // classic cell becomes "Ctrl+F2 or Ctrl+Break" and the note never lands between two keys.
    for (const CommandDef& c : IdeCommandTable())
        if (c.keyHelp && *c.keyNote)
            for (CommandKeyRow& r : rows)
                if (r.command == c.keyHelp) {
                    r.classic += c.keyNote;
                    r.standard += c.keyNote;
                }
    return rows;
}

void IdeContext::showIdePage() const
{
    if (pages)
        pages->setCurrentWidget(idePage);
}

void IdeContext::showConsolePage() const
{
    if (pages)
        pages->setCurrentWidget(consolePage);
}

// The console counts as shown only when the page widget exists and the console is its current
// page.
bool IdeContext::consoleShown() const { return pages && pages->currentWidget() == consolePage; }

CommandRegistry::CommandRegistry(IdeContext& context, QObject* parent) : QObject(parent), ctx_(context)
{
    for (const CommandDef& c : IdeCommandTable()) {
        // Separators, sub-menu rows and rows with an empty id get no action; a sub-menu's QMenu is
        // made later, in buildMenus.
        if (!*c.id || c.text[0] == '>' || c.text[0] == '-')
            continue;
        auto* a = new QAction(QString::fromUtf8(c.text), ctx_.window);
        a->setObjectName(c.id);
        a->setCheckable(c.checked != nullptr);
        // Keys of a Running command (Stop) fire from any window of the application, not only from
        // the window that owns the action.
        if (c.when == When::Running)
            a->setShortcutContext(Qt::ApplicationShortcut);
        const QString id = c.id;
        // The trigger goes through run by id, so the enabled check and the state refresh apply to
        // menu items and keys alike.
        connect(a, &QAction::triggered, this, [this, id] { run(id); });
        actions_[id] = a;
    }
}

const CommandDef* CommandRegistry::find(const QString& id) const
{
    for (const CommandDef& c : IdeCommandTable())
        if (id == c.id)
            return &c;
    return nullptr;
}

QAction* CommandRegistry::action(const QString& id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CommandRegistry::submenu(const QString& id) const
{
    auto it = submenus_.find(id);
    return it == submenus_.end() ? nullptr : it->second;
}

void CommandRegistry::buildMenus(QMenuBar* bar)
{
    std::map<QString, QMenu*> menus;
    // Each level of a path is made once: for "&Options/&Key Mapping" it finds or adds "&Options"
    // on the bar, then "&Options/&Key Mapping" under it. A menu lands where its first row stands
    // in the table.
    auto menuFor = [&](const QString& path) {
        QMenu* m = nullptr;
        QString sofar;
        for (const QString& part : path.split('/')) {
            sofar += (sofar.isEmpty() ? "" : "/") + part;
            auto it = menus.find(sofar);
            if (it != menus.end()) {
                m = it->second;
                continue;
            }
            m = m ? m->addMenu(part) : bar->addMenu(part);
            menus[sofar] = m;
        }
        return m;
    };
    for (const CommandDef& c : IdeCommandTable()) {
        if (!*c.menu)
            continue;
        QMenu* m = menuFor(QString::fromUtf8(c.menu));
        // A "-" row adds a separator; a ">" row records a new, empty sub-menu under its id with
        // the ">" stripped, for submenu to hand out.
        if (c.text[0] == '-')
            m->addSeparator();
        else if (c.text[0] == '>')
            submenus_[c.id] = m->addMenu(QString::fromUtf8(c.text + 1));
        else
            m->addAction(action(c.id));
    }
}

QPushButton* CommandRegistry::button(const char* id, const QString& caption, QWidget* parent)
{
    const CommandDef* c = find(id);
    auto* b = new QPushButton(caption, parent);
    b->setFocusPolicy(Qt::NoFocus);
    // An id missing from the table still yields a plain button, but run refuses it and it is not
    // tracked.
    b->setCheckable(c && c->checked);
    const QString name = id;
    if (c && c->checked)
        connect(b, &QPushButton::toggled, this, [this, c, name](bool down) {
            // The command runs only when the new position differs from what its checked test
            // reports, so a toggle that already matches the state does nothing.
            if (c->checked(ctx_) != down)
                run(name);
        });
    else
        connect(b, &QPushButton::clicked, this, [this, name] { run(name); });
    if (c)
        buttons_.push_back({b, c});
    return b;
}

bool CommandRegistry::enabled(const CommandDef& c) const
{
    switch (c.when) {
    case When::Always: return true;
    // With no build controller, Running commands stay disabled.
    case When::Running: return ctx_.build && ctx_.build->runShown();
    }
    return true;
}

bool CommandRegistry::run(const QString& id)
{
    const CommandDef* c = find(id);
    // A refused run still refreshes the states, so a stale enabled item is greyed again.
    if (!c || !c->run || !enabled(*c)) {
        updateStates();
        return false;
    }
    if (Probe)
        Probe(c->id);
    else
        Guarded([this, c] { c->run(ctx_); });
    updateStates();
    return true;
}

QKeySequence CommandRegistry::keyOf(const CommandDef& c) const
{
    return QKeySequence(QString::fromUtf8(standard_ ? c.standard : c.classic));
}

// Matches against the shortcuts currently set on the actions, so the answer follows the last
// applyKeyMapping.
const CommandDef* CommandRegistry::commandForKey(const QKeySequence& key) const
{
    for (const CommandDef& c : IdeCommandTable()) {
        QAction* a = *c.id ? action(c.id) : nullptr;
        if (a && a->shortcuts().contains(key))
            return &c;
    }
    return nullptr;
}

void CommandRegistry::applyKeyMapping(bool standard)
{
    // Stored before the loop because keyOf reads it.
    standard_ = standard;
    for (const CommandDef& c : IdeCommandTable()) {
        QAction* a = *c.id ? action(c.id) : nullptr;
        if (!a)
            continue;
        QList<QKeySequence> keys;
        // An empty key string gives an empty sequence, and the action then has no shortcut in this
        // mapping.
        if (!keyOf(c).isEmpty())
            keys << keyOf(c);
        // Stop gets its full key list in both mappings, replacing the single key from the table.
        if (QString(c.id) == "Stop1")
            keys = StopKeys();
        a->setShortcuts(keys);
    }
    updateStates();
}

QList<QKeySequence> StopKeys()
{
    // Ctrl+Break: Qt names the key Pause (PC keyboards) or Cancel.
    return {QKeySequence(Qt::CTRL | Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_Pause),
            QKeySequence(Qt::CTRL | Qt::Key_Cancel)};
}

void CommandRegistry::updateStates()
{
    for (const CommandDef& c : IdeCommandTable()) {
        QAction* a = *c.id ? action(c.id) : nullptr;
        if (!a)
            continue;
        a->setEnabled(enabled(c));
        if (c.checked)
            a->setChecked(c.checked(ctx_));
    }
    for (auto& [b, c] : buttons_) {
        b->setEnabled(enabled(*c));
        if (c->checked && b->isChecked() != c->checked(ctx_)) {
            // The blocker keeps setChecked from emitting toggled, which would otherwise reach the
            // lambda in button and could run the command again.
            const QSignalBlocker quiet(b);
            b->setChecked(c->checked(ctx_));
        }
    }
}

} // namespace atov::ide
