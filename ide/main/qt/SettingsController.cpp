/*
 * Owns the IDE's settings and its two file histories. It loads the settings file at construction
 * and keeps the in-memory IdeSettings and history lists. Changes are written back to IdeIni and
 * passed on to the commands, editors, message list and hint window through the shared IdeContext.
 * Each change updates the IdeIni object first and then saves the file, so anything that reads
 * IdeIni afterwards sees the new values.
 */
#include "ide/main/qt/SettingsController.h"

#include "ide/main/qt/CommandRegistry.h"
#include "ide/main/qt/ConfigDialog.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/MessagesController.h"
#include "platform/qt/QtUiServices.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace atov::ide {

SettingsController::SettingsController(IdeContext& context) : QObject(context.window), ctx_(context)
{
    // Registered in the context so that other controllers can reach it through ctx_.
    ctx_.settings = this;
    // The file's path has to be set before load. Both histories are then read from that one loaded
    // file, each under its own section and capped at 12 entries.
    Paths = SetupIniFilename();
    IdeIni.setPath(Paths.ideIni);
    IdeIni.load();
    Settings.load(IdeIni);
    ReopenMenu1.INISection = "FileHistory";
    ReopenMenu2.INISection = "IncludeHistory";
    ReopenMenu1.Limit = ReopenMenu2.Limit = 12;
    ReopenMenu1.LoadSubMenu(IdeIni);
    ReopenMenu2.LoadSubMenu(IdeIni);
}

void SettingsController::addMainHistory(const std::string& path)
{
    // Saved only when AddMenuItem reports that the history changed.
    if (ReopenMenu1.AddMenuItem(path))
        saveHistories();
}

void SettingsController::addAuxHistory(const std::string& path)
{
    if (ReopenMenu2.AddMenuItem(path))
        saveHistories();
}

void SettingsController::saveHistories()
{
    ReopenMenu1.SaveSubMenu(IdeIni);
    ReopenMenu2.SaveSubMenu(IdeIni);
    fillHistoryMenus();
    IdeIni.save(); // an unwritable settings file is not reported
}

void SettingsController::fillHistoryMenus()
{
    // A menu that the command registry does not have is skipped.
    auto fill = [this](QMenu* menu, TReopenList& list, bool main) {
        if (!menu)
            return;
        menu->clear();
        for (std::size_t i = 0; i < list.paths().size(); ++i) {
            // Each action keeps its own copy of the path, because the list is rebuilt whenever a
            // history changes. A main entry opens its file as the main source. An auxiliary entry
            // moves to the top only when its editor was found or created.
            std::string path = list.paths()[i];
            QAction* a = menu->addAction(QString::fromStdString(list.caption(i)));
            a->setToolTip(QString::fromStdString(path));
            connect(a, &QAction::triggered, this, [this, path, main] {
                if (main)
                    ctx_.docs->OpenMainSource(path);
                else if (ctx_.docs->FindOrCreateEditor(path))
                    addAuxHistory(path);
            });
        }
        // An empty history leaves its submenu greyed.
        menu->setEnabled(!list.paths().empty());
    };
    fill(ctx_.commands->submenu("ReopenMain"), ReopenMenu1, true);
    fill(ctx_.commands->submenu("ReopenAux"), ReopenMenu2, false);
}

void SettingsController::SetKeyMapping(bool standard)
{
    // The choice is stored and written to the file before it is applied.
    Settings.StandardKeys = standard;
    Settings.saveKeyMapping(IdeIni);
    IdeIni.save(); // an unwritable settings file is not reported
    applyKeyMapping();
}

// The classic set leaves every key the editors' control-key set takes
// (Ctrl+A..E, H, J, K, N, O, Q, S..X, Z) to the editors; the command table
// gives the window's keys for each mapping.
void SettingsController::applyKeyMapping()
{
    const bool standard = Settings.StandardKeys;
    ctx_.commands->applyKeyMapping(standard);
    // Without a documents controller, only the commands are remapped.
    if (ctx_.docs)
        ctx_.docs->forEachEditor([standard](IdeEditor* e) { e->setKeyMapping(standard); });
}

void SettingsController::applyHintSize()
{
    QFont f = ctx_.help->hinter().font();
    // Clamped to 7..100 points: a stored 4 becomes 7 and a stored 150 becomes 100.
    f.setPointSize(std::clamp(Settings.HintFontSize, 7, 100));
    ctx_.help->hinter().setFont(f);
}

void SettingsController::ShowConfigDlg()
{
    TConfigDlg dlg(DialogParent(ctx_.window), Settings);
    dlg.OnUseCurrentSize = [this] {
        // Written at once, whatever the dialog's answer.
        const QWidget* w = ctx_.window;
        Settings.FormWidth = w->width();
        Settings.FormHeight = w->height();
        Settings.FormLeft = w->x();
        Settings.FormTop = w->y();
        Settings.saveFormSize(IdeIni);
        IdeIni.save();
    };
    dlg.OnHelp = [this] { ctx_.help->showPage("configuration"); };
    dlg.OnExamine = [this](const std::string& path) {
        if (ctx_.docs->FindOrCreateEditor(path))
            addAuxHistory(CanonicalPath(path));
    };
    // Rejected is the starting value, so a script that closes the dialog without pressing OK
    // changes nothing.
    int answer = QDialog::Rejected;
    if (ConfigDialogScript) {
        // With a script, the dialog is shown modeless and its result is read back once the script
        // returns, in place of exec's modal loop.
        dlg.show();
        ConfigDialogScript(dlg);
        answer = dlg.result();
        dlg.hide();
    } else {
        answer = dlg.exec();
    }
    if (answer != QDialog::Accepted)
        return; // Cancel keeps every setting as it was
    IdeSettings chosen = dlg.Result();
    // The window's size and place come from Settings, which OnUseCurrentSize may have just
    // updated, not from the dialog's result.
    chosen.FormWidth = Settings.FormWidth;
    chosen.FormHeight = Settings.FormHeight;
    chosen.FormLeft = Settings.FormLeft;
    chosen.FormTop = Settings.FormTop;
    Settings = chosen;
    // Saved into IdeIni before the editors read their settings back from it.
    Settings.save(IdeIni);
    IdeIni.save(); // an unwritable settings file is not reported
    ctx_.messages->Messages.MaxErrors = Settings.MaxErrors;
    applyHintSize();
    applyKeyMapping();
    ctx_.docs->forEachEditor([this](IdeEditor* e) { e->applySettings(IdeIni); });
}

void SettingsController::saveAtShutdown(const QRect& g)
{
    // The histories are written here without refilling their menus.
    ReopenMenu1.SaveSubMenu(IdeIni);
    ReopenMenu2.SaveSubMenu(IdeIni);
    // The window comes back at its last size and place.
    Settings.FormWidth = g.width();
    Settings.FormHeight = g.height();
    Settings.FormLeft = g.x();
    Settings.FormTop = g.y();
    Settings.saveFormSize(IdeIni);
    IdeIni.save();
}

} // namespace atov::ide
