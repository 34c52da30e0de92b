#pragma once
// Settings and histories: the IDE's settings file and the editors' files,
// the configuration dialog, the key mapping, the hint size, and the two file
// histories under File > "Reopen Main" and "Reopen Auxiliary".
#include "ide/main/model/IdeSettings.h"
#include "platform/Ini.h"
#include "platform/Settings.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <string>

namespace atov::ide {

struct IdeContext;
class TConfigDlg;

class SettingsController : public QObject {
public:
    explicit SettingsController(IdeContext& context);

    IdeSettings Settings;
    SettingsPaths Paths;
    IniFile IdeIni;
    TReopenList ReopenMenu1, ReopenMenu2;

    // Puts a file at the top of a history and saves it (a file that does not
    // exist is not added).
    void addMainHistory(const std::string& path);
    void addAuxHistory(const std::string& path);
    // Saves both histories and fills their menus again.
    void saveHistories();
    void fillHistoryMenus();

    // The key mapping of every editor and of the commands; kept in the settings.
    void SetKeyMapping(bool standard);
    void applyKeyMapping();
    // Options > "Configuration...". Cancel changes nothing; OK applies and stores.
    void ShowConfigDlg();
    // Tests drive the open dialog through this instead of its modal loop: it
    // fills the dialog and presses a button.
    std::function<void(TConfigDlg&)> ConfigDialogScript;
    void applyHintSize();
    // At shut-down: the window's place for the next start, the histories.
    void saveAtShutdown(const QRect& windowGeometry);

private:
    IdeContext& ctx_;
};

} // namespace atov::ide
