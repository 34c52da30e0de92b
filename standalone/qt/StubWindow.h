#pragma once
// The stand-alone runner's window: the program's console, a status strip
// (mouse position, text cell, zoom, run state) and a pop-up menu to show the
// device 10 window or run the program again.
#include "console/ConsoleWindow.h"
#include "console/qt/ConsoleWidget.h"
#include "runtime/Machine.h"
#include "standalone/Payload.h"

#include <QMainWindow>
#include <QPointer>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace atov::standalone {

class TStubForm : public QMainWindow {
public:
    // `commandLine`: the program's command line, entry 0 its full path (the
    // caption is that file's name without folder and extension).
    TStubForm(std::vector<std::string> commandLine, TPayload payload, QWidget* parent = nullptr);
    ~TStubForm() override;

    // Runs the program once (ignored while it runs).
    void RunProgramNow();
    void ZoomInClick();
    void ZoomOutClick();
    void ResetZoomClick();
    bool running() const { return running_; }
    // 0, 65 (damaged program code), 66 (no program code: the placeholder
    // ran) or 70 (the last run ended with an error).
    int exitStatus() const { return exitStatus_; }
    TConsoleWindow& console() { return model_; }
    // The machine the program runs on.
    Machine& machine() { return machine_; }

    ConsoleWidget* ConsoleWnd = nullptr;
    QLabel *MouseDis = nullptr, *VirtualMouseDis = nullptr, *CharPosDis = nullptr;
    QLabel *ZoomPanel = nullptr, *RunOnOff = nullptr;
    QPushButton *ResetZoomBtn = nullptr, *ZoomOutBtn = nullptr, *ZoomInBtn = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Device10Item = nullptr, *RerunItem = nullptr;
    QTimer* RefreshTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRunState(bool on);
    void UpdateZoomCaption();
    void ShowDamage();

    Machine machine_; // the machine the program runs on
    TConsoleWindow model_;
    QPointer<QObject> viewer3D_; // the 3D viewer over the console (uses machine_)
    std::vector<std::string> commandLine_;
    TPayload payload_;
    std::string name_;
    bool running_ = false;
    bool shown_ = false;
    bool closeAfterRun_ = false;
    int exitStatus_ = 0;
    QPoint lastWindowPos_;
};

// The caption of a program file: its name without folder and extension.
std::string ProgramCaption(const std::string& path);

} // namespace atov::standalone
