#pragma once
// Where the IDE's controllers meet: the window they live in and its two
// pages, the engine and console, help, the run controller, and each other.
// Every controller is made with the context and reaches the others only
// through it; none of them knows the main window.
#include "ide/main/model/RunController.h"

class QTabWidget;
class QWidget;

namespace atov::ide {

class IdeEngine;
class ConsoleHost;
class HelpService;
class CommandRegistry;
class DocumentsController;
class EditorServices;
class BuildRunController;
class MessagesController;
class SettingsController;
class ConsolePageController;
class ToolWindowsController;

struct IdeContext {
    // The top-level window: parent of every tool window and dialog.
    QWidget* window = nullptr;
    // Pages "IDE" and "Console".
    QTabWidget* pages = nullptr;
    QWidget* idePage = nullptr;
    QWidget* consolePage = nullptr;

    IdeEngine* engine = nullptr;
    ConsoleHost* console = nullptr;
    HelpService* help = nullptr;
    // The run state: idle, running, paused, debugging, profiling.
    RunController runs;

    CommandRegistry* commands = nullptr;
    SettingsController* settings = nullptr;
    DocumentsController* docs = nullptr;
    EditorServices* services = nullptr;
    MessagesController* messages = nullptr;
    BuildRunController* build = nullptr;
    ConsolePageController* consoleCtl = nullptr;
    ToolWindowsController* tools = nullptr;

    bool running() const { return runs.busy(); }
    void showIdePage() const;
    void showConsolePage() const;
    bool consoleShown() const;
};

} // namespace atov::ide
