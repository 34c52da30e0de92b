/*
 * Builds the runner's main window: the program console with a 3D overlay on it, a status strip and
 * a pop-up menu. The first run is queued from the first showEvent. RunProgramNow installs the
 * run-time hooks, sets up the machine, runs the whole program inside the call, and then records
 * the exit status. Closing during a run kills the program and ignores the close. The run sees
 * closeAfterRun_ when it unwinds and closes the window then. The event filter records the mouse
 * position over the console for the status strip.
 */
#include "standalone/qt/StubWindow.h"

#include "console/ConsoleZoom.h"
#include "console/qt/ProgramConsole.h"
#include "platform/Errors.h"
#include "runtime/Runtime.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"
#include "library/qt/SerialSettingsDialog.h"
#include "scene3d/qt/ConsoleViewerOverlay.h"
#include "standalone/qt/Device10.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace atov::standalone {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* Sunken(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

// Decimal, then four or more hex digits, for example pc 255 gives " PC = 255 - $00FF". The 16-byte
// buffer holds the 8 digits of any 32-bit value.
std::string PCText(std::int32_t pc)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(pc));
    return " PC = " + std::to_string(pc) + " - $" + hex;
}

} // namespace

// "/a/b/game.tov" gives "game" and "x.tar.gz" gives "x.tar". A name whose only dot leads it, such
// as ".cfg", is kept whole.
std::string ProgramCaption(const std::string& path)
{
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

TStubForm::TStubForm(std::vector<std::string> commandLine, TPayload payload, QWidget* parent)
    : QMainWindow(parent), commandLine_(std::move(commandLine)), payload_(std::move(payload))
{
    // An empty command line has no path to take a caption from, so the runner's own name stands
    // in.
    name_ = commandLine_.empty() ? std::string("tovstub32") : ProgramCaption(commandLine_[0]);
    setWindowTitle(q(name_));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The console and the overlay both work on model_, so the overlay is built after the console.
    // The overlay's screen-rectangle callback reads ConsoleWnd only when it is called.
    ConsoleWnd = CreateProgramConsole(model_, central);
    // The 3D viewer lies over the screen, made when the program first shows it.
    viewer3D_ = new scene3d::ConsoleViewerOverlay(ConsoleWnd, model_, [this] { return ConsoleWnd->ScreenRect(); },
                                                  machine_);
    ConsoleWnd->setObjectName("ConsoleWnd");
    layout->addWidget(ConsoleWnd, 1);

    auto* status = new QWidget(central);
    status->setFixedHeight(27);
    auto* s = new QHBoxLayout(status);
    s->setContentsMargins(2, 1, 2, 1);
    s->setSpacing(2);
    s->addWidget(new QLabel("Mouse:", status));
    MouseDis = Sunken("X: 0 Y: 0", status);
    VirtualMouseDis = Sunken("X: 0 Y: 0", status);
    s->addWidget(MouseDis);
    s->addWidget(VirtualMouseDis);
    s->addWidget(new QLabel(" Char Pos:", status));
    CharPosDis = Sunken("X: 0 Y: 0", status);
    s->addWidget(CharPosDis);
    // Room for the largest values (positions up to 4 digits, text cells up
    // to 3), so that no value is ever cut.
    auto fit = [](QLabel* l, const char* widest) {
        // Text advance plus frame and margin on both sides, plus 4 pixels of slack.
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(widest) + 2 * l->frameWidth() + 2 * l->margin() + 4);
    };
    fit(MouseDis, "X: 9999 Y: 9999");
    fit(VirtualMouseDis, "X: 9999 Y: 9999");
    fit(CharPosDis, "X: 999 Y: 999");
    s->addStretch(1);
    ZoomPanel = Sunken("1", status);
    ZoomPanel->setObjectName("ZoomPanel");
    ZoomPanel->setMinimumWidth(40);
    ZoomPanel->setAlignment(Qt::AlignCenter);
    ResetZoomBtn = new QPushButton("Reset Zoom", status);
    ZoomOutBtn = new QPushButton("Zoom Out", status);
    ZoomInBtn = new QPushButton("Zoom In", status);
    s->addWidget(ZoomPanel);
    for (QPushButton* b : {ResetZoomBtn, ZoomOutBtn, ZoomInBtn}) {
        b->setFocusPolicy(Qt::NoFocus);
        // As wide as the caption needs, not the style's wider minimum.
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
        s->addWidget(b);
    }
    RunOnOff = Sunken("Stopped", status);
    RunOnOff->setObjectName("RunOnOff");
    RunOnOff->setAlignment(Qt::AlignCenter);
    RunOnOff->setMinimumWidth(70);
    RunOnOff->setAutoFillBackground(true);
    s->addWidget(RunOnOff);
    layout->addWidget(status);
    setCentralWidget(central);

    connect(ResetZoomBtn, &QPushButton::clicked, this, [this] { ResetZoomClick(); });
    connect(ZoomOutBtn, &QPushButton::clicked, this, [this] { ZoomOutClick(); });
    connect(ZoomInBtn, &QPushButton::clicked, this, [this] { ZoomInClick(); });

    PopupMenu1 = new QMenu(this);
    // The menu shows the device 10 window without its help button.
    Device10Item = PopupMenu1->addAction("&Device 10 Output", this, [this] { ShowDevice10Window(this, machine_, false); });
    RerunItem = PopupMenu1->addAction("&Rerun Program", this, [this] { RunProgramNow(); });
    ConsoleWnd->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ConsoleWnd, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ConsoleWnd->mapToGlobal(pos)); });

    // The refresh timer belongs to the console widget. ShowRunState runs it only while a program
    // runs.
    RefreshTimer = ConsoleWnd->RefreshTimer();
    model_.OnScaleChange = [this] { UpdateZoomCaption(); };
    model_.OnControlC = [this] { KillProgram(machine_); }; // fired only when Ctrl-C is not trapped
    // The filter sees the viewport's own mouse moves. lastWindowPos_ is therefore in widget
    // pixels, while the signal below gives screen coordinates.
    ConsoleWnd->viewport()->installEventFilter(this);
    connect(ConsoleWnd, &ConsoleWidget::MouseMovedOnScreen, this, [this](int x, int y) {
        auto xy = [](QPoint p) { return QString("X: %1 Y: %2").arg(p.x()).arg(p.y()); };
        MouseDis->setText(xy(lastWindowPos_));
        VirtualMouseDis->setText(xy(QPoint(x, y)));
        CharPosDis->setText(xy(CellUnderMouse(model_, x, y)));
    });

    // Form creation: black screen, no cursor.
    TVGAWindow& screen = model_.VGABox();
    screen.SetVGAMode(3);
    screen.SetAttribute(0x07);
    screen.Clear();
    screen.SetShowCursor(false);
    model_.SetScaleFactor(1.0);
    // This makes the device 10 window now, hidden, so its library hooks are in place before the
    // first run writes to it.
    Device10Window(this, machine_);

    // 672 x 477, or larger when the console needs it to show whole at scale
    // 1, within the screen; centred.
    QSize size(672, 477);
    // Adds 27 for the fixed-height status strip. A 720x400 hint needs 720x427, so the size becomes
    // 720x477. That size is then cut to the available screen area and centred in it.
    const QSize need = ConsoleWnd->sizeHint() + QSize(0, 27);
    size = size.expandedTo(need);
    if (QScreen* sc = QApplication::primaryScreen()) {
        const QRect avail = sc->availableGeometry();
        size = size.boundedTo(avail.size());
        resize(size);
        move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(size);
    }
    // Shows "Stopped" and holds the refresh timer until the first run starts.
    ShowRunState(false);
    UpdateZoomCaption();
}

TStubForm::~TStubForm()
{
    // These callbacks capture this, so they are cleared before the members and widgets go.
    model_.OnScaleChange = nullptr;
    model_.OnControlC = nullptr;
    // The overlay uses the machine, which goes before the widget tree.
    delete viewer3D_;
}

void TStubForm::ShowRunState(bool on)
{
    RunOnOff->setText(on ? "Running" : "Stopped");
    QPalette pal = RunOnOff->palette();
    // Green while running; the form's button colour when stopped.
    pal.setColor(QPalette::Window, on ? QColor(0, 255, 0) : palette().color(QPalette::Button));
    RunOnOff->setPalette(pal);
    // Rerun is greyed out while a run is under way, which matches the guard in RunProgramNow.
    RerunItem->setEnabled(!on);
    if (on)
        RefreshTimer->start();
    else
        RefreshTimer->stop();
}

void TStubForm::UpdateZoomCaption() { ZoomPanel->setText(q(ZoomCaption(model_.ScaleFactor()))); }

void TStubForm::ZoomInClick()
{
    model_.SetScaleFactor(ZoomIn(model_.ScaleFactor()));
    UpdateZoomCaption();
}

void TStubForm::ZoomOutClick()
{
    model_.SetScaleFactor(ZoomOut(model_.ScaleFactor()));
    UpdateZoomCaption();
}

void TStubForm::ResetZoomClick()
{
    model_.SetScaleFactor(1.0);
    UpdateZoomCaption();
}

void TStubForm::ShowDamage()
{
    // Nothing runs: the reason goes to stderr and to the console, and the exit status becomes 65.
    const std::string text = name_ + ": the program code stored in this file is damaged (" + payload_.Reason + ")";
    std::cerr << text << std::endl;
    model_.VGABox().StringOut(text + "\r\n");
    ConsoleWnd->Repaint();
    exitStatus_ = DamagedProgramStatus;
}

void TStubForm::RunProgramNow()
{
    Machine& M = machine_;
    if (running_)
        return; // never a second run inside the first
    if (payload_.Kind == pkDamaged) {
        ShowDamage();
        return;
    }
    // With no stored code the placeholder runs, and a clean end then reports NoProgramStatus.
    const std::string& code = payload_.Kind == pkCode ? payload_.Code : std::string(PlaceholderCode);

    // Hooks and machine settings are set again before each run, including a rerun from the menu.
    InstallIntrinsicHooks();
    InstallRuntimeGuiHooks();
    scene3d::Register3DIntrinsics();
    Lib(M).HeadlessConsole = false;
    Lib(M).MirrorRedirectedOutput = false;
    M.AlwaysRedirectStdHandles = false;
    M.RunFromDOS = true;
    SetCommandLine(M, commandLine_);

    running_ = true;
    ShowRunState(true);
    ConsoleWnd->setFocus();
    std::string error;
    // A StopRequest, from Ctrl-C, a close or a stopping signal, ends the run without an error. The
    // status is then 0, or 66 when the placeholder ran.
    try {
        RunProgram(M, code, &model_);
    } catch (const StopRequest&) {
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
    // Redirected output is flushed after every run, whether it ended cleanly or not.
    FlushRedirection(M);
    if (!error.empty()) {
        const std::string pc = PCText(M.LastPC);
        model_.VGABox().StringOut("Runtime Error: " + error + "\r\n" + pc + "\r\n");
        std::cerr << "Runtime Error: " << error << "\n" << pc << std::endl;
        // Status 70 stands until a later run ends without error.
        exitStatus_ = 70;
    } else {
        exitStatus_ = payload_.Kind == pkNone ? NoProgramStatus : 0;
    }
    running_ = false;
    // Paints the final screen at once, because ShowRunState stops the refresh timer next.
    ConsoleWnd->viewport()->repaint();
    ShowRunState(false);
    // The close is queued, so RunProgramNow returns before the window goes. This covers a program
    // that asks to close on end and a close that came in during the run.
    if (M.CloseOnTerminate || closeAfterRun_)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TStubForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as after a minimise, start no new run.
    if (shown_)
        return;
    shown_ = true;
    // The first run starts once the window is up, from the event loop.
    QTimer::singleShot(0, this, [this] { RunProgramNow(); });
}

void TStubForm::closeEvent(QCloseEvent* event)
{
    if (running_) {
        // Stop first; the window closes once the run has unwound.
        closeAfterRun_ = true;
        // The run unwinds inside RunProgramNow, which then queues the close.
        KillProgram(machine_);
        event->ignore();
        return;
    }
    // Device10Window returns the existing window, or makes it again if it was destroyed. It is
    // hidden so that it does not stay on screen after the form.
    if (DebugWindow* d = &Device10Window(this, machine_))
        d->hide();
    QMainWindow::closeEvent(event);
}

bool TStubForm::eventFilter(QObject* watched, QEvent* event)
{
    // Records the latest viewport position for MouseDis. The event still goes on to the base
    // filter and then to the viewport.
    if (watched == ConsoleWnd->viewport() && event->type() == QEvent::MouseMove)
        lastWindowPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace atov::standalone
