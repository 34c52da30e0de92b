#pragma once
// The tool windows that hang off the main window: the Debug Console and its
// structure views, the Profiler, Stack Dump and PC/Line list, the compiler's
// inspection windows, the VGA palette, device 10 and the intrinsic pick
// list. Each is made once, as a child of the main window, and a window that
// opens takes the focus.
#include "program/ProgramImage.h"

#include <QObject>

class QWidget;

namespace atov::ide {

struct IdeContext;
class IdeEditor;

class ToolWindowsController : public QObject {
public:
    explicit ToolWindowsController(IdeContext& context);

    // Shows a tool window above the others with the focus.
    static void present(QWidget* window);

    void debugConsole();
    void stackDump();
    void device10();
    void programStructure();
    void structs();
    void profiler();
    void disassembly();
    void lineNumbers();
    void intrinsicState();
    void compilerDumps();
    void codeGenerator();
    void internalConstants();
    void ShowVGAPalette();
    // The intrinsic pick list at the editor's cursor.
    void intrinsicPickList(IdeEditor* editor);
    // Compile/Run hands each run's code to the "I2L" page.
    void noteRunCode(const ProgramImage& code);

    // The Debug Console is open: the IDE does not compile.
    bool InDebugMode() const;
    // At shut-down: the debugging session and a profile end while the console exists.
    void closeSessions();
    // The windows inspect the engine's machine: they go before it does.
    void deleteAll();

private:
    template <class Dlg>
    void presentChild();
    IdeContext& ctx_;
};

} // namespace atov::ide
