#pragma once
// TForm1: the IDE's main window, the shell that places the controllers:
// pages "IDE" (tool bar and editor tabs) and "Console", the "Errors" list
// under both, the menus of the command table, and the keyboard routing
// between the pages, a running program and the tool windows.
#include "ide/main/qt/BuildRunController.h"
#include "ide/main/qt/CommandRegistry.h"
#include "ide/main/qt/ConsoleHost.h"
#include "ide/main/qt/ConsolePageController.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/EditorServices.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/IdeEngine.h"
#include "ide/main/qt/MessagesController.h"
#include "ide/main/qt/SettingsController.h"
#include "ide/main/qt/ToolWindowsController.h"

#include <QMainWindow>
#include <memory>

class QTabWidget;

namespace atov::ide {

class HelpService;

class TForm1 : public QMainWindow {
public:
    TForm1(std::unique_ptr<IdeEngine> engine, std::unique_ptr<ConsoleHost> console,
           std::vector<std::string> args = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    IdeContext& context() { return ctx_; }
    CommandRegistry& commands() { return *commands_; }
    SettingsController& settings() { return *settings_; }
    DocumentsController& docs() { return *docs_; }
    EditorServices& services() { return *services_; }
    MessagesController& messages() { return *messages_; }
    BuildRunController& build() { return *build_; }
    ConsolePageController& consolePage() { return *consolePage_; }
    ToolWindowsController& tools() { return *tools_; }
    IdeEngine& engine() { return *engine_; }
    ConsoleHost& console() { return *console_; }
    HelpService& help() { return *help_; }
    QAction* action(const QString& id) const { return commands_->action(id); }

    QTabWidget* IDEPageControl = nullptr;
    QWidget* IDEPage = nullptr;
    QWidget* ConsolePage = nullptr;

    // The window size at which the Console page shows the 80 x 25 screen at
    // scale 1 beside the message list (the size of a first start).
    QSize consoleFitSize() const;
    // If the Console page is shown, the console takes the focus, else the active editor.
    void FocusActiveControl();
    // Everything saved at shut-down; called once after the event loop ends.
    void shutdown();
    // The first activation: open the file named on the command line.
    void firstActivation();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void placeWindow();
    int messagePanelHeight() const;
    bool routeKey(QObject* watched, QEvent* event);

    static constexpr int MessagePanelHeight = 86;
    std::unique_ptr<IdeEngine> engine_;
    std::unique_ptr<ConsoleHost> console_;
    std::unique_ptr<HelpService> help_;
    IdeContext ctx_;
    CommandRegistry* commands_ = nullptr;
    SettingsController* settings_ = nullptr;
    DocumentsController* docs_ = nullptr;
    EditorServices* services_ = nullptr;
    MessagesController* messages_ = nullptr;
    BuildRunController* build_ = nullptr;
    ConsolePageController* consolePage_ = nullptr;
    ToolWindowsController* tools_ = nullptr;
    bool firstActivate_ = true;
    bool closeConfirmed_ = false;
    bool shutDown_ = false;
};

} // namespace atov::ide
