#include "ide/main/qt/MainWindow.h"
#include "compiler/CodeMap.h"
#include "platform/qt/QtUiServices.h"
#include "ide/main/qt/StandAloneBuild.h"
#include "standalone/qt/Device10.h"

#include "console/ConsoleWindow.h"
#include "console/qt/ImageFileDialogs.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/CompilerWindowsHost.h"
#include "ide/main/qt/DebuggerHost.h"
#include "ide/main/qt/InspectHost.h"
#include "ide/main/qt/ConfigDialog.h"
#include "ide/main/qt/DetailsDialog.h"
#include "ide/main/qt/EditorTabs.h"
#include "ide/main/qt/FindAllDialog.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/RuntimeDialog.h"
#include "runtime/Machine.h"
#include "ide/main/qt/VgaPalDialog.h"
#include "platform/CodePage.h"
#include "platform/DosPath.h"
#include "platform/Errors.h"
#include "library/table/IntrinsicTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include <csignal>
#include <QThread>

namespace fs = std::filesystem;

namespace atov::ide {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The IDE's current folder: the main file's (or the last saved extra file's)
// folder, where choosers start and relative names are read; the process's
// own working directory is never changed.
std::string currentFolder() { return uiServices().startingPoint(""); }

// A detached process has ended once it is gone or a zombie waiting for its reaper.
bool processAlive(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all))
        return ::kill(static_cast<pid_t>(pid), 0) == 0;
    auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() || all[close + 2] != 'Z';
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Buttons in the narrow strips of the Console page take the width of their
// caption, so that every caption fits at the window's default size.
void compact(QPushButton* b)
{
    b->ensurePolished();
    const int w = b->fontMetrics().horizontalAdvance(b->text()) + 14;
    b->setMinimumWidth(w);
    b->setMaximumWidth(w + 24);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QLabel* fixedLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
}

QLabel* sunken(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(80);
    return l;
}

// Ctrl+Break stops a run from any focus. Qt has no key code for the Break
// key symbol (Ctrl+Pause on a PC keyboard), so it is caught as a key press
// in the whole application; Ctrl+F2 is the Stop command's own shortcut.
class BreakKeyFilter : public QObject {
public:
    BreakKeyFilter(QObject* parent, std::function<bool()> running, std::function<void()> stop)
        : QObject(parent), running_(std::move(running)), stop_(std::move(stop))
    {
    }

    static bool isBreak(const QKeyEvent* k)
    {
        constexpr quint32 XK_Break = 0xFF6B;
        if (!(k->modifiers() & Qt::ControlModifier))
            return false;
        return k->key() == Qt::Key_Pause || k->key() == Qt::Key_Cancel ||
               (k->key() == 0 && k->nativeVirtualKey() == XK_Break);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && isBreak(static_cast<QKeyEvent*>(event)) && running_()) {
            stop_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> running_;
    std::function<void()> stop_;
};

} // namespace

// ---------------------------------------------------------------------------
// Start-up

TForm1::TForm1(std::unique_ptr<IdeEngine> engine, std::unique_ptr<ConsoleHost> console,
               std::vector<std::string> args, QWidget* parent)
    : QMainWindow(parent), engine_(std::move(engine)), console_(std::move(console)), args_(std::move(args))
{
    console_->attachMachine(engine_->machine());
    Paths = SetupIniFilename();
    IdeIni.setPath(Paths.ideIni);
    IdeIni.load();
    Settings.load(IdeIni);
    Messages.MaxErrors = Settings.MaxErrors;
    Messages.IsWarningEnabled = [this](int n) { return Settings.IsWarningEnabled(n); };
    Messages.OnChanged = [this] {
        if (MessageViewList)
            MessageViewList->refresh();
    };
    RunArgs = IdeSettings::LoadRunArgs(IdeIni);
    FindTargets = IdeIni.readList("FindTargets", "String");
    FindMasks = IdeIni.readList("FindMasks", "String");

    Runs.post = [this](RunController::Action a) { QTimer::singleShot(0, this, std::move(a)); };
    Runs.requestStop = [this] {
        engine_->kill();
        console_->injectKey(3);
    };
    Runs.setPauseFlag = [this](bool on) { engine_->setPause(on); };

    help_ = std::make_unique<HelpService>(this);
    applyHintSize();
    buildUi();
    buildMenus();

    // FormCreate
    console_->initVideo();
    ReopenMenu1.INISection = "FileHistory";
    ReopenMenu2.INISection = "IncludeHistory";
    ReopenMenu1.Limit = ReopenMenu2.Limit = 12;
    ReopenMenu1.LoadSubMenu(IdeIni);
    ReopenMenu2.LoadSubMenu(IdeIni);
    rebuildReopenMenus();
    IDEPageControl->setCurrentWidget(IDEPage);
    EditorPageControl->setCurrentWidget(MainPage);
    SourceEdit->setModified(false);
    setWindowTitle(ProgramTitle);
    placeWindow();
    updateZoomCaption();
    applyCommandLine();

    qApp->installEventFilter(new BreakKeyFilter(this, [this] { return running(); }, [this] { StopBtnClick(); }));

    // When one of our own windows (a dialog, a chooser, a message box) goes
    // away while it has the focus, the main window takes the focus back, also
    // where no window manager hands it back.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        if (!now || now == windowHandle() || now->property("atovFocusReturn").toBool())
            return;
        now->setProperty("atovFocusReturn", true);
        QPointer<QWindow> gone = now;
        connect(now, &QWindow::visibleChanged, this, [this, gone](bool visible) {
            if (visible || !isVisible())
                return;
            QTimer::singleShot(0, this, [this, gone] {
                QWindow* f = QGuiApplication::focusWindow();
                if (isVisible() && (!f || f == gone || !f->isVisible()))
                    activateWindow();
            });
        });
    });
}

TForm1::~TForm1()
{
    shutdown();
    // The tool windows inspect the engine's machine: they go before it does.
    for (QDialog* d : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        delete d;
}

// The size at which the Console page shows the screen at scale 1 next to
// the message list.
QSize TForm1::consoleFitSize() const
{
    // Programs start on the 80 x 25 text screen: 640 x 400 pixels and the
    // console's 4-pixel border.
    const QSize screen = QSize(648, 408).expandedTo(console_->widget()->sizeHint());
    const QSize consolePage = ConsolePage->sizeHint() + (screen - console_->widget()->sizeHint());
    const QSize frame = IDEPageControl->sizeHint() - IDEPage->sizeHint().expandedTo(ConsolePage->sizeHint());
    const QSize pages = IDEPage->sizeHint().expandedTo(consolePage) + frame;
    auto* split = static_cast<QSplitter*>(centralWidget());
    return {pages.width(), menuBar()->sizeHint().height() + pages.height() + split->handleWidth() + messagePanelHeight()};
}

int TForm1::messagePanelHeight() const
{
    auto* split = static_cast<QSplitter*>(centralWidget());
    return std::max(MessagePanelHeight, split->widget(1)->minimumSizeHint().height());
}

// The stored size and place, or (first start) a size that fits the console,
// centred; always inside the screen's available area.
void TForm1::placeWindow()
{
    QRect avail(0, 0, 1280, 1024);
    if (auto* scr = QGuiApplication::primaryScreen())
        avail = scr->availableGeometry();
    QSize size(Settings.FormWidth, Settings.FormHeight);
    if (size.width() <= 0 || size.height() <= 0)
        size = consoleFitSize();
    size = size.boundedTo(avail.size()).expandedTo(QSize(200, 150));
    resize(size);
    auto* split = static_cast<QSplitter*>(centralWidget());
    const int messages = messagePanelHeight();
    split->setSizes({std::max(100, size.height() - messages), messages});
    const QRect stored(Settings.FormLeft, Settings.FormTop, size.width(), size.height());
    if (Settings.FormLeft >= 0 && Settings.FormTop >= 0 && avail.contains(stored))
        move(stored.topLeft());
    else
        move(avail.center() - rect().center());
}

void TForm1::buildUi()
{
    IDEPageControl = new QTabWidget;
    IDEPageControl->setObjectName("IDEPageControl");

    // Page "IDE": tool bar and editor tabs.
    IDEPage = new QWidget;
    auto* ideLay = new QVBoxLayout(IDEPage);
    ideLay->setContentsMargins(0, 0, 0, 0);
    ideLay->setSpacing(0);
    auto* toolBar = new QWidget;
    toolBar->setFixedHeight(33);
    auto* tb = new QHBoxLayout(toolBar);
    tb->setContentsMargins(4, 2, 4, 2);
    CompileBtn = button("Compile", toolBar);
    RunBtn = button("Compile/Run", toolBar);
    StandAloneBtn = button("Stand Alone Program", toolBar);
    CompileBtn->setToolTip("Compile (Alt+F9)");
    RunBtn->setToolTip("Compile and run (F9)");
    tb->addWidget(CompileBtn);
    tb->addWidget(RunBtn);
    tb->addWidget(StandAloneBtn);
    tb->addStretch(1);
    tb->addWidget(new QLabel(" Compile Time: "));
    CompileTimerLabel = sunken(q(SubTimerCaption(0)), toolBar);
    tb->addWidget(CompileTimerLabel);
    ideLay->addWidget(toolBar);

    EditorPageControl = new QTabWidget;
    EditorPageControl->setObjectName("EditorPageControl");
    EditorPageControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    EditorPageControl->tabBar()->installEventFilter(this);
    MainPage = new QWidget;
    auto* mainLay = new QVBoxLayout(MainPage);
    mainLay->setContentsMargins(4, 4, 4, 4);
    SourceEdit = createIdeEditor(MainPage);
    SourceEdit->EditorId = nextEditorId_++;
    mainLay->addWidget(SourceEdit->widget());
    EditorPageControl->addTab(MainPage, "Main");
    ideLay->addWidget(EditorPageControl, 1);
    setupEditor(SourceEdit, true);
    IDEPageControl->addTab(IDEPage, "IDE");

    // Page "Console".
    ConsolePage = new QWidget;
    auto* conLay = new QVBoxLayout(ConsolePage);
    conLay->setContentsMargins(0, 0, 0, 0);
    conLay->setSpacing(0);
    auto* panel3 = new QWidget;
    panel3->setFixedHeight(31);
    panel3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* p3 = new QHBoxLayout(panel3);
    p3->setContentsMargins(4, 2, 4, 2);
    p3->setSpacing(4);
    p3->addWidget(fixedLabel("Console"));
    RunClearChk = new QCheckBox("Clear Before Run");
    RunClearChk->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    RunClearChk->setChecked(true);
    RunClearChk->setFocusPolicy(Qt::NoFocus);
    p3->addWidget(RunClearChk);
    RunOnOff = new QLabel("Stopped");
    RunOnOff->setObjectName("RunOnOff");
    RunOnOff->setAlignment(Qt::AlignCenter);
    RunOnOff->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    RunOnOff->setMinimumWidth(70);
    RunOnOff->setAutoFillBackground(true);
    p3->addWidget(RunOnOff);
    p3->addWidget(fixedLabel(" Run Time: "));
    RunTimerLabel = sunken(q(SubTimerCaption(0)), panel3);
    p3->addWidget(RunTimerLabel);
    p3->addStretch(1);
    Run2Btn = button("Run", panel3);
    PauseBtn = button("Pause", panel3);
    PauseBtn->setCheckable(true);
    StopBtn = button("Stop", panel3);
    StopBtn->setToolTip("Stop the running program (Ctrl+F2)");
    for (QPushButton* b : {Run2Btn, PauseBtn, StopBtn})
        compact(b);
    p3->addWidget(Run2Btn);
    p3->addWidget(PauseBtn);
    p3->addWidget(StopBtn);
    conLay->addWidget(panel3);
    // The screen keeps its own size, centred in a larger page; a smaller
    // page scrolls it.
    console_->widget()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    conLay->addWidget(console_->widget(), 1, Qt::AlignCenter);
    console_->widget()->installEventFilter(this);

    auto* panel10 = new QWidget;
    // The strips never force the window wider than its default size; at
    // small widths they are cut at the right.
    panel10->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* p10 = new QHBoxLayout(panel10);
    p10->setContentsMargins(2, 1, 2, 1);
    QFont small = panel10->font();
    small.setBold(true);
    small.setPointSize(8);
    // The strip's captions are narrow in the original face; our default
    // face is wider, so it is drawn slightly condensed to fit the default
    // window width.
    small.setStretch(88);
    panel10->setFont(small);
    p10->setSpacing(2);
    p10->addWidget(fixedLabel("Mouse:"));
    MouseDis = sunken("X: 0 Y: 0", panel10);
    VirtualMouseDis = sunken("X: 0 Y: 0", panel10);
    p10->addWidget(MouseDis);
    p10->addWidget(VirtualMouseDis);
    p10->addWidget(fixedLabel(" Color:"));
    ColorDis = sunken("0,0,0", panel10);
    p10->addWidget(ColorDis);
    p10->addWidget(fixedLabel(" Char Pos:"));
    CharPosDis = sunken("X: 0 Y: 0", panel10);
    p10->addWidget(CharPosDis);
    for (QLabel* l : {MouseDis, VirtualMouseDis, ColorDis, CharPosDis})
        l->setMinimumWidth(58);
    p10->addStretch(1);
    ZoomPanel = sunken("1", panel10);
    ZoomPanel->setMinimumWidth(34);
    ZoomPanel->setAlignment(Qt::AlignCenter);
    ResetZoomBtn = button("Reset Zoom", panel10);
    ZoomOutBtn = button("Zoom Out", panel10);
    ZoomInBtn = button("Zoom In", panel10);
    for (QPushButton* b : {ResetZoomBtn, ZoomOutBtn, ZoomInBtn})
        compact(b);
    p10->addWidget(ZoomPanel);
    p10->addWidget(ResetZoomBtn);
    p10->addWidget(ZoomOutBtn);
    p10->addWidget(ZoomInBtn);
    conLay->addWidget(panel10);
    IDEPageControl->addTab(ConsolePage, "Console");

    // "Errors" under both pages.
    auto* panel2 = new QWidget;
    auto* p2 = new QVBoxLayout(panel2);
    p2->setContentsMargins(2, 0, 2, 2);
    p2->setSpacing(0);
    p2->addWidget(new QLabel("Errors"));
    MessageViewList = new MessageView(Messages, panel2);
    MessageViewList->setObjectName("MessageView");
    MessageViewList->setContextMenuPolicy(Qt::CustomContextMenu);
    p2->addWidget(MessageViewList);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(IDEPageControl);
    split->addWidget(panel2);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({400, MessagePanelHeight});
    split->setObjectName("MainSplitter");
    setCentralWidget(split);

    // Wiring.
    connect(CompileBtn, &QPushButton::clicked, this, [this] { guarded([this] { CompileBtnClick(); }); });
    connect(RunBtn, &QPushButton::clicked, this, [this] { guarded([this] { RunBtnClick(); }); });
    connect(Run2Btn, &QPushButton::clicked, this, [this] { guarded([this] { RunBtnClick(); }); });
    connect(StandAloneBtn, &QPushButton::clicked, this, [this] { guarded([this] { BuildStandAloneProgram(*this); }); });
    connect(StopBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });
    connect(PauseBtn, &QPushButton::toggled, this, [this](bool down) { PauseBtnClick(down); });
    connect(ResetZoomBtn, &QPushButton::clicked, this, [this] { ResetZoomClick(); });
    connect(ZoomOutBtn, &QPushButton::clicked, this, [this] { ZoomOutClick(); });
    connect(ZoomInBtn, &QPushButton::clicked, this, [this] { ZoomInClick(); });
    connect(MessageViewList, &QListWidget::itemDoubleClicked, this, [this] { HandleMessageSelect(); });
    connect(MessageViewList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu m;
        m.addAction("Clear &Compiler Messages", this, [this] { Messages.ClearMessages(false, true); });
        m.addAction("Clear &Search Results", this, [this] { Messages.ClearMessages(true, false); });
        m.addAction("C&opy", this, [this] {
            int i = Messages.selected();
            if (i >= 0)
                clipboard().setText(cp437ToUtf8(Messages.at(i).Text));
        });
        m.addAction("Copy &All", this, [this] { clipboard().setText(cp437ToUtf8(Messages.CopyAll())); });
        m.exec(MessageViewList->mapToGlobal(pos));
    });
    connect(IDEPageControl, &QTabWidget::currentChanged, this, [this](int) {
        if (IDEPageControl->currentWidget() == ConsolePage)
            help_->hideHint();
        FocusActiveControl();
    });
    connect(EditorPageControl, &QTabWidget::currentChanged, this, [this](int) { FocusActiveControl(); });
    connect(EditorPageControl->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTabBar* bar = EditorPageControl->tabBar();
        int idx = bar->tabAt(pos);
        if (idx >= 0)
            EditorPageControl->setCurrentIndex(idx);
        bool aux = dynamic_cast<TEditorTabsheet*>(EditorPageControl->currentWidget()) != nullptr;
        QMenu m;
        QAction* close = m.addAction("&Close Tab", this, [this] { CloseTab(EditorPageControl->currentIndex()); });
        QAction* toAux = m.addAction("Reopen In &Auxiliary Editor", this, [this] { ReopenInAuxiliary(); });
        QAction* toMain = m.addAction("Reopen In &Main Editor", this, [this] { ReopenInMain(); });
        close->setEnabled(aux);
        toMain->setEnabled(aux);
        toAux->setEnabled(!aux);
        m.exec(bar->mapToGlobal(pos));
    });

    console_->OnScaleChange = [this] { updateZoomCaption(); };
    console_->OnControlC = [this] { ConsoleControlC(); };
    console_->OnCtrlWheel = [this](bool up) {
        console_->setScale(ZoomWheel(console_->scale(), up));
        updateZoomCaption();
    };
    console_->OnMouseMove = [this](const ConsoleHost::MouseInfo& m) {
        auto xy = [](QPoint p) { return QString("X: %1 Y: %2").arg(p.x()).arg(p.y()); };
        MouseDis->setText(xy(m.window));
        VirtualMouseDis->setText(xy(m.virt));
        ColorDis->setText(QString("%1,%2,%3").arg((m.rgb >> 16) & 255).arg((m.rgb >> 8) & 255).arg(m.rgb & 255));
        CharPosDis->setText(xy(m.cell));
    };

    stopwatch_ = new QTimer(this);
    stopwatch_->setInterval(100);
    connect(stopwatch_, &QTimer::timeout, this, [this] { updateTimers(); });
    ShowRunState(false);
}

void TForm1::setupEditor(IdeEditor* editor, bool isMain)
{
    editor->setSettingsFile(isMain ? Paths.sourceIni : Paths.includeIni);
    // The window keeps its configured size; an editor narrower than it would like clips its bars.
    editor->widget()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    editor->addContextItem(true, "Find Declaration", {}, [this, editor] { FindDeclaration(editor); });
    editor->addContextItem(true, "Open File At Cursor", {}, [this, editor] { OpenFileAtCursor(editor); });
    editor->addContextSeparator(true);
    editor->addContextSeparator(false);
    // F1 itself is the Help menu's key; it looks the word up when an editor has the focus.
    editor->addContextItem(false, "Lookup Intrinsic\tF1", {}, [this, editor] {
        help_->lookupIntrinsic(editor->wordAtCursor());
    });
    editor->addContextItem(false, "Insert Intrinsic Prototype", QKeySequence("Ctrl+F3"),
                           [this, editor] { ShowIntrinsicPickList(*this, editor); });
    editor->addContextSeparator(false);
    editor->addContextItem(false, "File Properties", {}, [this, editor] { DisplayFileProperties(editor); });
    editor->addContextItem(false, "Insert Intrinsics Declaration", {}, [editor] {
        editor->setCursor(0, 0);
        editor->insertText(GetIntrinsicsDeclaration());
    });
    // A file written under a new name enters the history once it exists.
    if (isMain)
        editor->OnFileChange = editor->OnSaveAs = [this] { onMainFileChange(); };
    else
        editor->OnFileChange = editor->OnSaveAs = [this, editor] { onAuxFileChange(editor); };
    editor->setKeyMapping(Settings.StandardKeys);
    editor->setSourceChecking(isMain);
    editor->applySettings(IdeIni);
    editor->OnMacroHelp = [this] { help_->showPage("macros"); };
    editor->widget()->installEventFilter(this);
    editor->textView()->setMouseTracking(true);
    editor->textView()->installEventFilter(this);
    hintViews_[editor->textView()] = editor;
}

QAction* TForm1::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TForm1::buildMenus()
{
    auto add = [this](QMenu* m, const QString& text, const QString& name, auto fn,
                      const QKeySequence& key = QKeySequence()) {
        QAction* a = m->addAction(text);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, fn] { guarded(fn); });
        return a;
    };
    auto active = [this](auto member) {
        return [this, member] {
            if (IdeEditor* e = GetActiveEditor())
                (e->*member)();
        };
    };

    QMenu* file = menuBar()->addMenu("&File");
    add(file, "&New", "New1", [this] { NewProgram(); });
    add(file, "&Open...", "Open1", [this] {
        if (SourceEdit->openCommand(currentFolder())) {
            changeToMainFolder();
            IDEPageControl->setCurrentWidget(IDEPage);
            EditorPageControl->setCurrentWidget(MainPage);
            FocusActiveControl();
        }
    });
    add(file, "&Save", "Save1", [this] {
        if (IdeEditor* e = GetActiveEditor())
            e->saveCommand();
    });
    add(file, "Save &As...", "SaveAs1", active(&IdeEditor::saveAsCommand));
    add(file, "Sa&ve All", "SaveAll1", [this] { HandleSaveAll(); });
    reopenMain_ = file->addMenu("&Reopen Main");
    file->addSeparator();
    add(file, "Open A&uxiliary File...", "OpenAux1", [this] {
        FileDialogOptions o;
        o.folder = currentFolder();
        o.filter = "tov Source|*.tov|Any File (*.*)|*.*";
        o.defaultExt = "tov";
        if (auto name = uiServices().chooseOpenFile(o)) {
            std::string path = CanonicalPath(*name);
            if (FindOrCreateEditor(path) && ReopenMenu2.AddMenuItem(path))
                saveIde();
        }
    });
    add(file, "N&ew Auxiliary ", "NewAux1", [this] { AddIncludeEditor(true, false, "New"); });
    reopenAux_ = file->addMenu("R&eopen Auxiliary ");
    file->addSeparator();
    add(file, "Open &Explorer...", "Explorer1", [this] { externalTool(false); });
    add(file, "Open &DOS Prompt...", "DosPrompt1", [this] { externalTool(true); });
    add(file, "File Properties", "FileProps1", [this] { DisplayFileProperties(GetActiveEditor()); });
    file->addSeparator();
    add(file, "&Exit", "Exit1", [this] { close(); });

    // The keys of these commands follow the key mapping (applyKeyMapping);
    // an editor with the focus does the same command itself.
    QMenu* edit = menuBar()->addMenu("&Edit");
    add(edit, "&Undo", "Undo1", active(&IdeEditor::undo));
    add(edit, "&Redo", "Redo1", active(&IdeEditor::redo));
    edit->addSeparator();
    add(edit, "Cu&t", "Cut1", active(&IdeEditor::cut));
    add(edit, "&Copy", "Copy1", active(&IdeEditor::copy));
    add(edit, "&Paste", "Paste1", active(&IdeEditor::paste));
    add(edit, "&Delete", "Delete1", active(&IdeEditor::deleteSelection));
    add(edit, "&Select All", "SelectAll1", active(&IdeEditor::selectAll));
    edit->addSeparator();
    add(edit, "&Insert Instrinic Declaration", "InsertDecl1", [this] {
        if (IdeEditor* e = GetActiveEditor()) {
            e->setCursor(0, 0);
            e->insertText(GetIntrinsicsDeclaration());
        }
    });

    QMenu* search = menuBar()->addMenu("&Search");
    add(search, "&Global Search...", "GlobalSearch1", [this] { DoFindAll(); });
    add(search, "&Find...", "Find1", [this] {
        IDEPageControl->setCurrentWidget(IDEPage);
        if (IdeEditor* e = GetActiveEditor())
            e->findCommand();
    });

    QMenu* con = menuBar()->addMenu("&Console");
    add(con, "&Copy Text", "CopyText1", [this] { clipboard().setText(console_->text()); });
    add(con, "Copy &Image", "CopyImage1", [this] {
        if (QClipboard* cb = QGuiApplication::clipboard())
            cb->setImage(console_->image());
    });
    add(con, "&Save Console Image...", "SaveConsoleImage1", [this] {
        if (TConsoleWindow* m = console_->model()) {
            TBitmapManager& bm = m->VGABox().BitmapManager;
            SaveImageAs(this, console_->screenShot(), bm.GetBitmapByHandle(-1).PixelsPerMetre, "Save Console Image");
        }
    });

    QMenu* run = menuBar()->addMenu("&Run");
    add(run, "&Compile", "Compile1", [this] { CompileBtnClick(); }, QKeySequence("Alt+F9"));
    add(run, "&Run", "Run1", [this] { RunBtnClick(); }, QKeySequence("F9"));
    // Stop works from any focus and any window of the IDE, also while the
    // console takes every other key for the program (see eventFilter).
    QAction* stop = add(run, "&Stop", "Stop1", [this] { StopBtnClick(); });
    stop->setShortcuts(StopKeys());
    stop->setShortcutContext(Qt::ApplicationShortcut);
    stop->setEnabled(false); // while nothing runs, Ctrl+F2 stays the editor's
    add(run, "&Build Stand Alone Program", "BuildStandAlone1", [this] { guarded([this] { BuildStandAloneProgram(*this); }); });

    QMenu* dbg = menuBar()->addMenu("&Debug");
    add(dbg, "&Debug Console...", "DebugConsole1", [this] {
        if (IsProgramReady())
            WhenMachineFree([this] { ShowDebugConsole(*this); });
    });
    add(dbg, "&Stack Dump...", "StackDump1", [this] { ShowStackDump(*this); });
    add(dbg, "Device 10 &Output...", "Device10",
        [this] { standalone::ShowDevice10Window(this, engine_->machine(), true); });
    add(dbg, "&Program Structure...", "ProgramStructure1", [this] {
        WhenMachineFree([this] {
            if (DoCompileOnly())
                ShowProgramStructure(*this);
        });
    });
    add(dbg, "S&tructs...", "Structs1", [this] {
        if (IsProgramReady())
            WhenMachineFree([this] { ShowStructs(*this); });
    });
    add(dbg, "Pro&filer...", "Profiler1", [this] {
        if (IsProgramReady())
            WhenMachineFree([this] { ShowProfiler(*this); });
    });
    add(dbg, "&I2L/Disasembly...", "Disassembly1", [this] { ShowDisassemblyWindow(*this); });
    add(dbg, "PC/&Line Number List...", "LineNumbers1", [this] {
        if (IsProgramReady())
            WhenMachineFree([this] { ShowLineNumbers(*this); });
    });
    add(dbg, "&Instrinsic State...", "IntrinsicState1", [this] { ShowIntrinsicState(*this); });
    add(dbg, "&Compiler Dumps...", "CompilerDumps1", [this] { ShowCompilerDumps(*this); });
    add(dbg, "&Runtime Parameters...", "RuntimeParams1", [this] { ShowRuntimeDlg(); });

    QMenu* tools = menuBar()->addMenu("&Tools");
    add(tools, "&External Editor...", "ExternalEditor1", [this] { ExternalEditorClick(); });
    add(tools, "&VGA Modes/Palettes...", "VGAModes1", [this] { ShowVGAPalette(); });
    add(tools, "&DOS Prompt", "DosPrompt2", [this] { externalTool(true); });
    add(tools, "&Windows Explorer", "Explorer2", [this] { externalTool(false); });
    add(tools, "&Intrinsic Code Generator...", "CodeGenerator1", [this] { ShowCodeGenerator(*this); });
    add(tools, "Internal Constants...", "Constants1", [this] { ShowInternalConstants(*this); });

    QMenu* opt = menuBar()->addMenu("&Options");
    add(opt, "&Configuration...", "Configuration1", [this] { ShowConfigDlg(); });
    QMenu* keys = opt->addMenu("&Key Mapping");
    auto* keyGroup = new QActionGroup(this);
    for (bool standard : {false, true}) {
        QAction* a = keys->addAction(standard ? "&Standard" : "&Classic");
        a->setObjectName(standard ? "KeysStandard" : "KeysClassic");
        a->setCheckable(true);
        keyGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, standard] { SetKeyMapping(standard); });
    }

    QMenu* hlp = menuBar()->addMenu("&Help");
    add(hlp, "&Help", "Help1", [this] {
        // In an editor F1 looks the word at the caret up first.
        QWidget* f = QApplication::focusWidget();
        IdeEditor* e = GetActiveEditor();
        if (e && f && (f == e->widget() || e->widget()->isAncestorOf(f)) &&
            IDEPageControl->currentWidget() == IDEPage)
            LookupIntrinsic();
        else
            help_->showContents();
    }, QKeySequence("F1"));
    add(hlp, "&Keyboard Shortcuts", "Shortcuts1", [this] { help_->showPage("shortcuts"); });
    add(hlp, "&About...", "About1", [this] { help_->showAbout(); });
    applyKeyMapping();
}

QList<QKeySequence> TForm1::StopKeys()
{
    return {QKeySequence(Qt::CTRL | Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_Pause),
            QKeySequence(Qt::CTRL | Qt::Key_Cancel)};
}

// The window's keys for each mapping. The classic set leaves every key the
// editors' control-key set takes (Ctrl+A..E, H, J, K, N, O, Q, S..X, Z) to
// the editors and shows the classic keys of the editing commands.
void TForm1::applyKeyMapping()
{
    const bool standard = Settings.StandardKeys;
    struct Keys {
        const char* action;
        const char* classic;
        const char* standard;
    };
    static const Keys table[] = {
        {"New1", "", "Ctrl+N"},
        {"Open1", "Ctrl+F12", "Ctrl+O"},
        {"Save1", "F12", "Ctrl+S"},
        {"SaveAs1", "Shift+F12", ""},
        {"SaveAll1", "", "Ctrl+Shift+S"},
        {"Undo1", "Ctrl+O", "Ctrl+Z"},
        {"Redo1", "Ctrl+Shift+O", "Ctrl+Y"},
        {"Cut1", "Shift+Del", "Ctrl+X"},
        {"Copy1", "Ctrl+Ins", "Ctrl+C"},
        {"Paste1", "Ctrl+V", "Ctrl+V"},
        {"SelectAll1", "", "Ctrl+A"},
        {"Find1", "Ctrl+F", "Ctrl+F"},
        {"GlobalSearch1", "Ctrl+Shift+F", "Ctrl+Shift+F"},
    };
    for (const Keys& k : table)
        if (QAction* a = action(k.action))
            a->setShortcut(QKeySequence(standard ? k.standard : k.classic));
    if (QAction* a = action(standard ? "KeysStandard" : "KeysClassic"))
        a->setChecked(true);
    if (SourceEdit)
        SourceEdit->setKeyMapping(standard);
    if (EditorPageControl) {
        TIncludeIterator it(EditorPageControl);
        while (IdeEditor* e = it.GetIteration())
            e->setKeyMapping(standard);
    }
}

void TForm1::ShowConfigDlg()
{
    TConfigDlg dlg(DialogParent(this), Settings);
    dlg.OnUseCurrentSize = [this] {
        // Written at once, whatever the dialog's answer.
        Settings.FormWidth = width();
        Settings.FormHeight = height();
        Settings.FormLeft = x();
        Settings.FormTop = y();
        Settings.saveFormSize(IdeIni);
        IdeIni.save();
    };
    dlg.OnHelp = [this] { help_->showPage("configuration"); };
    dlg.OnExamine = [this](const std::string& path) {
        if (FindOrCreateEditor(path) && ReopenMenu2.AddMenuItem(CanonicalPath(path)))
            saveIde();
    };
    int answer = QDialog::Rejected;
    if (ConfigDialogScript) {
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
    chosen.FormWidth = Settings.FormWidth;
    chosen.FormHeight = Settings.FormHeight;
    chosen.FormLeft = Settings.FormLeft;
    chosen.FormTop = Settings.FormTop;
    Settings = chosen;
    Settings.save(IdeIni);
    IdeIni.save(); // an unwritable settings file is not reported
    Messages.MaxErrors = Settings.MaxErrors;
    applyHintSize();
    applyKeyMapping();
    SourceEdit->applySettings(IdeIni);
    TIncludeIterator it(EditorPageControl);
    while (IdeEditor* e = it.GetIteration())
        e->applySettings(IdeIni);
}

void TForm1::ShowRuntimeDlg()
{
    TRuntimeDlg dlg(DialogParent(this), RunArgs, UseRunArgs);
    auto take = [this, &dlg] {
        RunArgs = dlg.Rows();
        UseRunArgs = dlg.UseArguments();
        applyCommandLine();
    };
    dlg.OnUseChanged = take;
    if (RuntimeDialogScript) {
        dlg.show();
        RuntimeDialogScript(dlg);
        dlg.hide();
    } else {
        dlg.exec();
    }
    // However it was closed: the rows are kept and the box applies.
    take();
    saveRunArgs();
    IdeIni.save(); // an unwritable settings file is not reported
}

void TForm1::saveRunArgs()
{
    IdeSettings::SaveRunArgs(IdeIni, RunArgs);
}

void TForm1::applyCommandLine()
{
    engine_->setCommandLine(
        RunCommandLine(QCoreApplication::applicationFilePath().toStdString(), args_, RunArgs, UseRunArgs));
}

void TForm1::DisplayFileProperties(IdeEditor* editor)
{
    if (!editor)
        return;
    if (!details_)
        details_ = new TDetailsDlg(this);
    details_->ShowFile(editor->fileName());
    details_->show();
    details_->raise();
    details_->activateWindow();
}

void TForm1::applyHintSize()
{
    QFont f = help_->hinter().font();
    f.setPointSize(std::clamp(Settings.HintFontSize, 7, 100));
    help_->hinter().setFont(f);
}

void TForm1::SetKeyMapping(bool standard)
{
    Settings.StandardKeys = standard;
    Settings.saveKeyMapping(IdeIni);
    IdeIni.save(); // an unwritable settings file is not reported
    applyKeyMapping();
}

// ---------------------------------------------------------------------------
// Small services

void TForm1::guarded(const std::function<void()>& command)
{
    // No exception leaves a command handler: it is reported instead.
    try {
        command();
    } catch (const StopRequest&) {
    } catch (const std::exception& e) {
        uiServices().messageBox(std::string("The command failed: ") + e.what(), ProgramTitle, MsgKind::Error,
                                MsgButtons::Ok);
    } catch (...) {
        uiServices().messageBox("The command failed.", ProgramTitle, MsgKind::Error, MsgButtons::Ok);
    }
}

void TForm1::ShowVGAPalette()
{
    auto* d = dynamic_cast<TVGAPalDlg*>(findChild<QDialog*>("VGAPalDlg"));
    if (!d) {
        d = new TVGAPalDlg(this);
        d->CurrentScreen = [this]() -> const TVGAWindow* {
            TConsoleWindow* m = console_->model();
            return m ? &m->VGABox() : nullptr;
        };
        d->OnHelp = [this] { help_->showPage("vgapalette"); };
    }
    d->show();
    d->raise();
    d->activateWindow();
}

void TForm1::notAvailable(const QString& what)
{
    uiServices().messageBox((what + " is not available yet.").toStdString(), ProgramTitle, MsgKind::Information,
                            MsgButtons::Ok);
}

IdeEditor* TForm1::GetActiveEditor()
{
    if (auto* p = dynamic_cast<TEditorTabsheet*>(EditorPageControl->currentWidget()))
        return p->CodeEditor;
    return SourceEdit;
}

void TForm1::FocusActiveControl()
{
    if (IDEPageControl->currentWidget() == ConsolePage)
        console_->takeFocus();
    else if (IdeEditor* e = GetActiveEditor())
        focusEditor(e);
}

// Every path that shows an editor (a source position, a tab change, a new
// or opened file) ends here: its page is shown and its text has the focus.
void TForm1::focusEditor(IdeEditor* editor)
{
    if (!editor)
        return;
    IDEPageControl->setCurrentWidget(IDEPage);
    if (editor == SourceEdit)
        EditorPageControl->setCurrentWidget(MainPage);
    else if (int page = pageOf(editor); page >= 0)
        EditorPageControl->setCurrentIndex(page);
    editor->widget()->update();
    editor->widget()->setFocus(Qt::OtherFocusReason);
}

void TForm1::ShowSourceLine(IdeEditor* editor, int line, int column)
{
    if (!editor)
        return;
    focusEditor(editor); // shown first, so that the caret is scrolled into a laid-out view
    editor->setCursor(line, column);
    editor->setHighlightRow(line);
    focusEditor(editor);
}

void TForm1::ShowProgramTitle()
{
    std::string name = SourceEdit->fileName();
    setWindowTitle(q(MainCaption(name, running())));
    EditorPageControl->setTabText(EditorPageControl->indexOf(MainPage), q(MainTabCaption(name)));
}

void TForm1::ShowRunState(bool on)
{
    RunOnOff->setText(on ? "Running" : "Stopped");
    QPalette pal = RunOnOff->palette();
    pal.setColor(QPalette::Window, on ? QColor(0, 255, 0) : palette().color(QPalette::Button));
    RunOnOff->setPalette(pal);
    RunOnOff->repaint();
    if (QAction* stop = action("Stop1"))
        stop->setEnabled(on);
    setWindowTitle(q(MainCaption(SourceEdit->fileName(), on)));
}

void TForm1::updateTimers()
{
    CompileTimerLabel->setText(q(CompileTimer.Caption()));
    RunTimerLabel->setText(q(RunTimer.Caption()));
}

void TForm1::updateZoomCaption() { ZoomPanel->setText(q(ZoomCaption(console_->scale()))); }

void TForm1::ZoomInClick()
{
    console_->setScale(ZoomIn(console_->scale()));
    updateZoomCaption();
}

void TForm1::ZoomOutClick()
{
    console_->setScale(ZoomOut(console_->scale()));
    updateZoomCaption();
}

void TForm1::ResetZoomClick()
{
    console_->setScale(1.0);
    updateZoomCaption();
}

void TForm1::changeToMainFolder()
{
    std::string folder = FolderOf(SourceEdit->fileName());
    if (folder.empty())
        return;
    uiServices().setCurrentFolder(folder);
    // A program's relative file names are read in its own folder.
    engine_->machine().Folder = folder;
}

void TForm1::saveIde()
{
    ReopenMenu1.SaveSubMenu(IdeIni);
    ReopenMenu2.SaveSubMenu(IdeIni);
    rebuildReopenMenus();
    IdeIni.save(); // an unwritable settings file is not reported
}

void TForm1::rebuildReopenMenus()
{
    auto fill = [this](QMenu* menu, TReopenList& list, bool main) {
        if (!menu)
            return;
        menu->clear();
        for (std::size_t i = 0; i < list.paths().size(); ++i) {
            std::string path = list.paths()[i];
            QAction* a = menu->addAction(q(list.caption(i)));
            a->setToolTip(q(path));
            connect(a, &QAction::triggered, this, [this, path, main] {
                if (main)
                    OpenMainSource(path);
                else if (FindOrCreateEditor(path) && ReopenMenu2.AddMenuItem(path))
                    saveIde();
            });
        }
        menu->setEnabled(!list.paths().empty());
    };
    fill(reopenMain_, ReopenMenu1, true);
    fill(reopenAux_, ReopenMenu2, false);
}

void TForm1::externalTool(bool terminal)
{
    std::string cwd = currentFolder();
    bool ok;
    if (terminal) {
        QString term = qEnvironmentVariable("TERMINAL");
        QStringList candidates;
        if (!term.isEmpty())
            candidates << term;
        candidates << "x-terminal-emulator" << "xterm";
        ok = false;
        for (const QString& c : candidates)
            if ((ok = QProcess::startDetached(c, {}, q(cwd))))
                break;
    } else {
        ok = QProcess::startDetached("xdg-open", {q(cwd)}, q(cwd));
    }
    if (!ok)
        uiServices().messageBox(terminal ? "Cannot start a terminal." : "Cannot start the file manager.",
                                ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
}

// ---------------------------------------------------------------------------
// Files and editors

void TForm1::onMainFileChange()
{
    ShowProgramTitle();
    std::string name = CanonicalPath(SourceEdit->fileName());
    if (!name.empty()) {
        if (ReopenMenu1.AddMenuItem(name))
            saveIde();
        changeToMainFolder();
    }
}

void TForm1::onAuxFileChange(IdeEditor* editor)
{
    std::string name = CanonicalPath(editor->fileName());
    if (name.empty())
        return;
    if (ReopenMenu2.AddMenuItem(name))
        saveIde();
    int page = pageOf(editor);
    if (page >= 0)
        EditorPageControl->setTabText(page, q(FileNameOnly(name)));
    uiServices().setCurrentFolder(FolderOf(name));
}

int TForm1::pageOf(IdeEditor* editor) const
{
    for (int i = 0; i < EditorPageControl->count(); ++i)
        if (auto* p = dynamic_cast<TEditorTabsheet*>(EditorPageControl->widget(i)); p && p->CodeEditor == editor)
            return i;
    return -1;
}

int TForm1::GetIncludeCount() const { return EditorPageControl->count() - 1; }

IdeEditor* TForm1::AddIncludeEditor(bool showPage, bool userOpen, const std::string& fileName)
{
    auto* page = new TEditorTabsheet;
    IdeEditor* ed = page->CodeEditor;
    ed->EditorId = nextEditorId_++;
    int index = EditorPageControl->addTab(page, "New");
    page->setObjectName(QString("IncludePage%1").arg(GetIncludeCount()));
    ed->widget()->setObjectName(QString("IncludeEdit%1").arg(GetIncludeCount()));
    setupEditor(ed, false);
    if (userOpen) {
        ed->openCommand(currentFolder());
    } else {
        std::error_code ec;
        if (!fileName.empty() && fs::is_regular_file(fileName, ec))
            ed->openFile(fileName);
    }
    if (!ed->fileName().empty())
        EditorPageControl->setTabText(index, q(FileNameOnly(ed->fileName())));
    if (showPage)
        focusEditor(ed);
    return ed;
}

bool TForm1::IsFileOpen(const std::string& fileName, IdeEditor*& editor)
{
    std::string want = CanonicalPath(fileName);
    TIncludeIterator it(EditorPageControl);
    it.Reset();
    while (IdeEditor* e = it.GetIteration()) {
        if (!e->fileName().empty() && CanonicalPath(e->fileName()) == want) {
            editor = e;
            return true;
        }
    }
    editor = nullptr;
    return false;
}

void TForm1::ShowEditor(IdeEditor* editor)
{
    if (!editor || editor == SourceEdit)
        return;
    int page = pageOf(editor);
    if (page < 0)
        return;
    focusEditor(editor);
}

IdeEditor* TForm1::ShowOrCreateEditor(const std::string& fileName)
{
    IdeEditor* e = nullptr;
    if (IsFileOpen(fileName, e)) {
        ShowEditor(e);
        return e;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) {
        uiServices().messageBox("Cannot open: " + fileName, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return nullptr;
    }
    return AddIncludeEditor(true, false, CanonicalPath(fileName));
}

IdeEditor* TForm1::FindOrCreateEditor(const std::string& given)
{
    // A relative name is read in the IDE's current folder.
    const std::string fileName =
        !given.empty() && fs::path(given).is_relative() ? (fs::path(currentFolder()) / given).string() : given;
    if (!SourceEdit->fileName().empty() && CanonicalPath(fileName) == CanonicalPath(SourceEdit->fileName())) {
        focusEditor(SourceEdit);
        return SourceEdit;
    }
    return ShowOrCreateEditor(fileName);
}

IdeEditor* TForm1::editorById(int id)
{
    if (SourceEdit->EditorId == id)
        return SourceEdit;
    TIncludeIterator it(EditorPageControl);
    while (IdeEditor* e = it.GetIteration())
        if (e->EditorId == id)
            return e;
    return nullptr;
}

bool TForm1::interruptMacros()
{
    bool any = false;
    auto check = [&any](IdeEditor* e) {
        if (e && e->busy()) {
            e->interrupt();
            any = true;
        }
    };
    check(SourceEdit);
    TIncludeIterator it(EditorPageControl);
    while (IdeEditor* e = it.GetIteration())
        check(e);
    return any;
}

void TForm1::CloseTab(int index)
{
    auto* page = dynamic_cast<TEditorTabsheet*>(EditorPageControl->widget(index));
    if (!page)
        return;
    if (page->CodeEditor->busy()) {
        // A macro runs in it: stop it, and close once it has unwound.
        page->CodeEditor->interrupt();
        QPointer<QWidget> p(page);
        QTimer::singleShot(0, this, [this, p] {
            if (p && EditorPageControl->indexOf(p) >= 0)
                CloseTab(EditorPageControl->indexOf(p));
        });
        return;
    }
    if (page->CodeEditor->modified() && SaveByEditor(page->CodeEditor) == MsgAnswer::Cancel)
        return;
    page->CodeEditor->finalize();
    hintViews_.erase(page->CodeEditor->textView());
    EditorPageControl->removeTab(index);
    delete page;
}

void TForm1::ReopenInAuxiliary()
{
    if (SourceEdit->fileName().empty() || HandleSaveAll() == MsgAnswer::Cancel)
        return;
    // The main file is then open in both editors, as intended.
    std::string name = CanonicalPath(SourceEdit->fileName());
    IdeEditor* e = nullptr;
    if (IsFileOpen(name, e))
        ShowEditor(e);
    else
        AddIncludeEditor(true, false, name);
    if (ReopenMenu2.AddMenuItem(name))
        saveIde();
}

void TForm1::ReopenInMain()
{
    if (HandleSaveAll() == MsgAnswer::Cancel)
        return;
    auto* page = dynamic_cast<TEditorTabsheet*>(EditorPageControl->currentWidget());
    if (!page)
        return;
    std::string name = page->CodeEditor->fileName();
    CloseTab(EditorPageControl->currentIndex());
    if (!name.empty())
        OpenMainSource(name);
}

void TForm1::DropActivePageAt(const QPoint& pos)
{
    QTabBar* bar = EditorPageControl->tabBar();
    int from = bar->currentIndex();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabRect(i).contains(pos)) {
            if (i != from && from >= 0) {
                bar->moveTab(from, i);
                EditorPageControl->setCurrentIndex(i);
            }
            return;
        }
    }
}

bool TForm1::OpenMainSource(const std::string& fileName)
{
    if (!SourceEdit->openFile(fileName))
        return false;
    IDEPageControl->setCurrentWidget(IDEPage);
    EditorPageControl->setCurrentWidget(MainPage);
    FocusActiveControl();
    changeToMainFolder();
    return true;
}

void TForm1::FinalizeIncludeFiles()
{
    SourceEdit->finalize();
    TIncludeIterator it(EditorPageControl);
    while (IdeEditor* e = it.GetIteration())
        e->finalize();
}

std::string TForm1::GetFileAtCursor(IdeEditor* editor)
{
    int row = editor->cursorRow();
    std::string line = editor->line(row);
    auto [from, to] = FileBlockAt(line, editor->cursorColumn());
    if (from >= to)
        return {};
    editor->selectInLine(row, from, to);
    return line.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void TForm1::OpenFileAtCursor(IdeEditor* editor)
{
    std::error_code ec;
    const std::string keep = uiServices().currentFolder();
    std::string word = GetFileAtCursor(editor);
    if (!word.empty()) {
        std::string name = NormalizeFilename(word, currentFolder());
        if (fs::is_regular_file(name, ec) && FindOrCreateEditor(name) && ReopenMenu2.AddMenuItem(CanonicalPath(name)))
            saveIde();
    }
    uiServices().setCurrentFolder(keep);
}

MsgAnswer TForm1::SaveByEditor(IdeEditor* editor)
{
    if (!editor->modified())
        return MsgAnswer::Ok;
    if (editor == SourceEdit) {
        IDEPageControl->setCurrentWidget(IDEPage);
        EditorPageControl->setCurrentWidget(MainPage);
    } else {
        ShowEditor(editor);
    }
    std::string name = editor->fileName().empty() ? std::string("New") : editor->fileName();
    MsgAnswer a = uiServices().messageBox(SaveByEditorPrompt(name), "Confirm", MsgKind::Confirmation,
                                          MsgButtons::YesNoCancel);
    if (a == MsgAnswer::Yes)
        editor->saveCommand();
    return a;
}

MsgAnswer TForm1::HandleIncludeSave()
{
    TIncludeIterator it(EditorPageControl);
    it.Reset();
    while (IdeEditor* e = it.GetIteration())
        if (SaveByEditor(e) == MsgAnswer::Cancel)
            return MsgAnswer::Cancel;
    return MsgAnswer::Ok;
}

MsgAnswer TForm1::HandleSaveAll()
{
    if (SourceEdit->modified()) {
        IDEPageControl->setCurrentWidget(IDEPage);
        EditorPageControl->setCurrentWidget(MainPage);
        MsgAnswer a = uiServices().messageBox(MsgSaveSourceChanges, "Confirm", MsgKind::Confirmation,
                                              MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Cancel)
            return MsgAnswer::Cancel;
        if (a == MsgAnswer::Yes)
            SourceEdit->saveCommand();
    }
    return HandleIncludeSave();
}

bool TForm1::IsProgramReady()
{
    if (SourceEdit->isEmpty()) {
        uiServices().messageBox(MsgNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    if (SourceEdit->fileName().empty() || SourceEdit->modified()) {
        if (uiServices().messageBox(MsgSaveChanges, "Confirm", MsgKind::Confirmation, MsgButtons::YesNoCancel) !=
            MsgAnswer::Yes)
            return false;
        if (!SourceEdit->saveCommand())
            return false;
    }
    return true; // a running program is handled by WhenMachineFree
}

void TForm1::WhenMachineFree(std::function<void()> action)
{
    if (!running()) {
        action();
        return;
    }
    if (uiServices().messageBox(MsgAlreadyRunning, "Confirm", MsgKind::Confirmation, MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return;
    Runs.whenIdle(std::move(action));
}

void TForm1::NewProgram()
{
    IDEPageControl->setCurrentWidget(IDEPage);
    EditorPageControl->setCurrentWidget(MainPage);
    SourceEdit->newCommand();
    SourceEdit->setText(GetTOVPrototype());
    SourceEdit->setModified(false);
    SourceEdit->setCursor(0, 0);
    focusEditor(SourceEdit);
}

// ---------------------------------------------------------------------------
// Messages and positions

void TForm1::SetEditorPosition(const TSourceInfo& where, int editorId)
{
    IdeEditor* ed = nullptr;
    if (editorId)
        ed = editorById(editorId);
    if (!ed) {
        switch (where.SourceType) {
        case stMain: ed = SourceEdit; break;
        case stInclude:
            // The generated declarations have no file to show.
            if (FileNameOnly(where.Filename) == CodeDeclarationTitle)
                return;
            ed = FindOrCreateEditor(where.Filename);
            break;
        case stInternalInclude: return;
        }
    }
    ShowSourceLine(ed, where.Line, where.Column);
}

void TForm1::HandleMessageSelect()
{
    int i = MessageViewList->currentRow();
    if (i < 0 || i >= Messages.count())
        return;
    const TMessageItem& m = Messages.at(i);
    SetEditorPosition(m.Info.Info, m.EditorId);
}

void TForm1::showMessagesAfterCompile()
{
    int sel = Messages.MessagePostCompile();
    if (sel >= 0) {
        MessageViewList->setCurrentRow(sel);
        HandleMessageSelect();
    }
}

// ---------------------------------------------------------------------------
// Compiling and running

std::vector<InternalIncludeText> TForm1::LoadInternalIncludes(bool& ok)
{
    ok = true;
    std::vector<InternalIncludeText> list;
    if (Settings.AutoIntrinsics)
        list.push_back({GetCodeDeclaration(Settings.PrototypeIntrinsics), CodeDeclarationTitle});
    for (const TLibEntry& e : Settings.Library) {
        if (!e.Enabled || e.LibType != ltFile)
            continue;
        std::string text, err;
        if (!readWholeFile(e.Path, text, &err)) {
            TMessageInfo m;
            m.MessageType = xmError;
            m.Description = "Cannot read library file: " + e.Path + (err.empty() ? "" : " (" + err + ")");
            m.Info.Filename = e.Path;
            m.Info.SourceType = stInternalInclude;
            Messages.IDEMessageHandler(m);
            ok = false;
            continue;
        }
        list.push_back({text, e.Path});
    }
    return list;
}

// Compiles the main editor's text; a failure inside the compiler becomes an
// error message, never an exception out of a command.
void TForm1::compileMainText(ProgramImage& code)
{
    try {
        DoAutoCompile(SourceEdit->text(), code);
    } catch (const std::exception& e) {
        TMessageInfo m;
        m.MessageType = xmError;
        m.Description = e.what();
        m.Info.Filename = "Main";
        Messages.IDEMessageHandler(m);
        code.Clear();
    }
}

int TForm1::DoAutoCompile(const std::string& source, ProgramImage& code)
{
    code.Clear();
    bool ok = true;
    auto includes = LoadInternalIncludes(ok);
    if (!ok)
        return 1;
    Messages.MaxErrors = Settings.MaxErrors;
    engine_->setLibrary(Settings.Library);
    // Includes are found beside the main file; an unnamed text looks in the
    // folder the IDE is in.
    std::string folder = FolderOf(SourceEdit->fileName());
    if (folder.empty())
        folder = currentFolder();
    return engine_->compile(source, folder, includes, code,
                            [this](const TMessageInfo& m) { return Messages.IDEMessageHandler(m); });
}

void TForm1::CompileBtnClick()
{
    if (InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    WhenMachineFree([this] { compileNow(); });
}

void TForm1::compileNow()
{
    Messages.InitializeMessages();
    CompileTimer.Reset();
    CompileTimer.Start();
    if (HandleIncludeSave() == MsgAnswer::Cancel) {
        CompileTimer.Stop();
        updateTimers();
        Messages.MessagePostCompile();
        return;
    }
    changeToMainFolder();
    ProgramImage code;
    compileMainText(code);
    CompileTimer.Stop();
    updateTimers();
    showMessagesAfterCompile();
    if (!code.Empty()) {
        std::string err;
        if (!engine_->tryLoad(code, err)) {
            TMessageInfo m;
            m.MessageType = xmRuntime;
            m.Description = err;
            m.Info.Filename = "Main";
            Messages.IDEMessageHandler(m);
            Messages.MessagePostCompile(); // shown, but the editor stays where it is
        }
    }
    FocusActiveControl();
}

bool TForm1::HandleProgramRunning()
{
    if (!running())
        return false;
    if (uiServices().messageBox(MsgAlreadyRunning, "Confirm", MsgKind::Confirmation, MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return true;
    Runs.stop();
    QCoreApplication::processEvents();
    return running();
}

void TForm1::RunBtnClick()
{
    if (InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // Never nested: the old run stops, the new one starts once it has unwound.
    WhenMachineFree([this] { compileRunNow(); });
}

void TForm1::compileRunNow()
{
    PauseBtn->setChecked(false);
    Messages.InitializeMessages();
    if (HandleIncludeSave() == MsgAnswer::Cancel) {
        Messages.MessagePostCompile();
        return;
    }
    changeToMainFolder();
    ProgramImage code;
    CompileTimer.Reset();
    CompileTimer.Start();
    compileMainText(code);
    CompileTimer.Stop();
    updateTimers();
    showMessagesAfterCompile();
    if (code.Empty())
        return;
    LastImage = code;
    NoteRunCode(*this, code);

    std::string loadError;
    if (!engine_->tryLoad(code, loadError)) {
        TMessageInfo m;
        m.MessageType = xmRuntime;
        m.Description = loadError;
        m.Info.Filename = "Main";
        Messages.IDEMessageHandler(m);
        Messages.MessagePostCompile(); // no stale line to jump to
        return;
    }

    if (RunClearChk->isChecked())
        console_->clearScreen();
    console_->setRefresh(true);
    RunTimer.Reset();
    RunTimer.Start();
    help_->hideHint();
    {
        RunController::RunScope scope(Runs);
        ShowRunState(true);
        stopwatch_->start();
        IDEPageControl->setCurrentWidget(ConsolePage);
        console_->takeFocus();
        try {
            engine_->run(code, *console_);
        } catch (const StopRequest&) {
            // Stop, Ctrl+C and closing end a run silently.
        } catch (const std::exception& e) {
            HandleRuntimeError(e.what());
        } catch (...) {
            HandleRuntimeError("");
        }
    }
    stopwatch_->stop();
    console_->repaintNow();
    console_->setRefresh(false);
    RunTimer.Stop();
    updateTimers();
    ShowRunState(false);
    PauseBtn->setChecked(false);
}

void TForm1::HandleRuntimeError(const std::string& description)
{
    TMessageInfo m;
    m.MessageType = xmRuntime;
    m.Description = description;
    TSourceInfo where;
    bool known = engine_->lastRunPosition(where);
    if (known) {
        where.Column = 0;
        m.Info = where;
    } else {
        m.Info.Filename = "Main";
    }
    Messages.IDEMessageHandler(m);
    if (known)
        showMessagesAfterCompile();
    else
        Messages.MessagePostCompile();
}

bool TForm1::DoCompileOnly()
{
    if (SourceEdit->isEmpty()) {
        uiServices().messageBox(MsgNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    if (running())
        return false; // callers come through WhenMachineFree
    Messages.InitializeMessages();
    changeToMainFolder();
    ProgramImage code;
    int errors = DoAutoCompile(SourceEdit->text(), code);
    showMessagesAfterCompile();
    if (errors > 0) {
        uiServices().messageBox(MsgCompileErrorsNoDebug, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    return true;
}

void TForm1::StopBtnClick() { Runs.stop(); }

void TForm1::PauseBtnClick(bool down) { Runs.pause(down); }

void TForm1::ConsoleControlC()
{
    // The console fires this only when the program has not trapped Ctrl+C.
    Runs.stop();
}

std::string TForm1::EditorHint(IdeEditor* editor, int row, int column, const QPoint& globalPos)
{
    THinter& hint = help_->hinter();
    const std::string line = editor->line(row);
    const std::string word = InsideComment(line, column) ? std::string() : WordAt(line, column);
    if (word.empty()) {
        hint.hideHint();
        lastIntrinsicWord_.clear();
        lastVariableWord_.clear();
        return {};
    }
    // The same identifier keeps its hint; it is not shown again.
    if (word == lastIntrinsicWord_ || word == lastVariableWord_)
        return hint.isVisible() ? hint.text().toStdString() : std::string();
    lastIntrinsicWord_ = word;
    lastVariableWord_ = word;
    std::string text = IntrinsicHint(word);
    if (text.empty()) {
        IdeEngine::SymbolInfo si;
        std::string file = editor == SourceEdit ? std::string("Main") : editor->fileName();
        if (engine_->lookupSymbol(file, row, word, si)) {
            std::string where = FileNameOnly(si.where.Filename) + "(" + std::to_string(si.where.Line) + ")";
            text = si.isVariable ? "var " + si.name + ": " + SymbolKindText(si.symType) + " " + where
                                 : "proc " + si.name + " " + where;
        }
    }
    if (text.empty()) {
        hint.hideHint();
        return {};
    }
    hint.showHint(q(text), globalPos + QPoint(0, 20));
    return text;
}

void TForm1::FindDeclaration(IdeEditor* editor)
{
    std::string word = editor->wordAtCursor();
    help_->hideHint();
    IdeEngine::SymbolInfo si;
    std::string file = editor == SourceEdit ? std::string("Main") : editor->fileName();
    if (word.empty() || !engine_->lookupSymbol(file, editor->cursorRow(), word, si))
        return;
    const std::string& decl = si.where.Filename;
    const bool inMain = decl == "Main" ||
                        (!SourceEdit->fileName().empty() && CanonicalPath(decl) == CanonicalPath(SourceEdit->fileName()));
    ShowSourceLine(inMain ? SourceEdit : FindOrCreateEditor(decl), si.where.Line, si.where.Column);
}

void TForm1::ExternalEditorClick()
{
    const std::string file = SourceEdit->fileName();
    if (file.empty()) {
        uiServices().messageBox("No File To Edit.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    if (editorWait_) {
        uiServices().messageBox("The external editor is still open.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    if (SourceEdit->modified()) {
        MsgAnswer a = uiServices().messageBox(MsgSaveSourceChanges, "Confirm", MsgKind::Confirmation,
                                              MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Cancel)
            return;
        if (a == MsgAnswer::Yes && !SourceEdit->saveCommand())
            return;
    }
    if (Settings.EditorPath.empty()) {
        uiServices().messageBox("Editor Not Configured.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    const int row = SourceEdit->cursorRow();
    const int column = SourceEdit->cursorColumn();
    std::vector<std::string> cmd = ExternalEditorCommand(Settings.EditorPath, file, row + 1);
    if (cmd.empty()) {
        uiServices().messageBox("The editor setting cannot be read as a command: " + Settings.EditorPath,
                                ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    const FileStamp before = StampOf(file);
    // Started detached, so closing the IDE never takes the user's editor with it.
    QStringList args;
    for (std::size_t i = 1; i < cmd.size(); ++i)
        args << q(cmd[i]);
    qint64 pid = 0;
    if (!QProcess::startDetached(q(cmd[0]), args, QString(), &pid) || pid <= 0) {
        uiServices().messageBox("Cannot start the external editor: " + cmd[0], ProgramTitle, MsgKind::Warning,
                                MsgButtons::Ok);
        return;
    }
    editorWait_ = true;
    abortEditorWait_ = false;
    SourceEdit->setEditable(false);
    while (processAlive(pid) && !abortEditorWait_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    const bool aborted = abortEditorWait_;
    editorWait_ = false;
    SourceEdit->setEditable(true);
    if (aborted)
        return; // the window is closing: nothing is reloaded
    const FileStamp after = StampOf(file);
    if (after == before)
        return;
    if (!after.exists) {
        uiServices().messageBox(FileNameOnly(file) + " no longer exists; the text in the editor is kept.",
                                ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    if (uiServices().messageBox("File has changed.\r\nWould you like to Reload?.", "Confirm", MsgKind::Confirmation,
                                MsgButtons::YesNo) == MsgAnswer::No)
        return;
    if (SourceEdit->openFile(file))
        SourceEdit->setCursor(row, column);
}

void TForm1::LookupIntrinsic()
{
    IdeEditor* e = GetActiveEditor();
    help_->lookupIntrinsic(e ? e->wordAtCursor() : std::string());
}

// ---------------------------------------------------------------------------
// Global search

namespace {
class EditorLines : public SearchLineSource {
public:
    EditorLines(IdeEditor* e, bool main) : e_(e), main_(main) {}
    std::string fileName() const override { return e_->fileName(); }
    bool isMain() const override { return main_; }
    int editorId() const override { return e_->EditorId; }
    int lineCount() const override { return e_->lineCount(); }
    std::string line(int i) const override { return e_->line(i); }

private:
    IdeEditor* e_;
    bool main_;
};
} // namespace

void TForm1::DoFindAll()
{
    IdeEditor* active = GetActiveEditor();
    std::string initial = active ? active->selectedText() : std::string();
    if (initial.empty() && active)
        initial = active->wordAtCursor();
    if (FindMasks.empty())
        FindMasks.push_back(QCoreApplication::applicationDirPath().toStdString() + "/");
    FindAllDialog dlg(DialogParent(this), FindTargets, FindMasks, initial);
    if (dlg.exec() != QDialog::Accepted)
        return;
    FindAllDialog::Result r = dlg.result();
    Messages.ClearMessages(true, false);
    int before = Messages.count();
    AddToHistory(FindTargets, r.text);
    if (r.inFolders)
        AddToHistory(FindMasks, r.path);
    IdeIni.writeList("FindTargets", "String", FindTargets);
    IdeIni.writeList("FindMasks", "String", FindMasks);
    IdeIni.save();
    SearchOptions opt{r.text, r.caseSensitive, r.wholeWords};
    if (!r.inFolders) {
        std::vector<std::unique_ptr<EditorLines>> keep;
        std::vector<const SearchLineSource*> sources;
        keep.push_back(std::make_unique<EditorLines>(SourceEdit, true));
        TIncludeIterator it(EditorPageControl);
        while (IdeEditor* e = it.GetIteration())
            keep.push_back(std::make_unique<EditorLines>(e, false));
        for (auto& k : keep)
            sources.push_back(k.get());
        SearchOpenEditors(opt, sources, Messages);
    } else {
        SearchProgress progress(this);
        FolderSearch search;
        FolderSearch::Callbacks cb;
        cb.progress = [&](const std::string& folder, const std::string& name, int files, int found) {
            progress.update(folder, name, files, found);
        };
        cb.warning = [](const std::string& w) {
            uiServices().messageBox(w, "Warning", MsgKind::Warning, MsgButtons::Ok);
        };
        progress.onAbort = [&search] { search.AbortFlag = true; };
        progress.show();
        search.run(opt, r.path, r.subdirs, SourceEdit->fileName(), Messages, cb);
        progress.hide();
    }
    if (Messages.count() > before) {
        Messages.select(before);
        MessageViewList->refresh();
        MessageViewList->setCurrentRow(before);
        MessageViewList->scrollToItem(MessageViewList->item(before), QAbstractItemView::PositionAtTop);
        MessageViewList->setFocus();
    }
}

// ---------------------------------------------------------------------------
// Window events and shut-down

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // While a program runs, every key typed into the console is the
    // program's: no menu shortcut takes it.
    const QEvent::Type type = event->type();
    if (watched == EditorPageControl->tabBar() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        QTabBar* bar = EditorPageControl->tabBar();
        auto* me = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::RightButton) {
                // A right press selects the tab the pop-up menu will act on.
                int idx = bar->tabAt(me->position().toPoint());
                if (idx >= 0)
                    EditorPageControl->setCurrentIndex(idx);
            } else if (me->button() == Qt::LeftButton) {
                tabDragStart_ = me->position().toPoint();
                tabDrag_ = false;
            }
            break;
        case QEvent::MouseMove:
            if ((me->buttons() & Qt::LeftButton) &&
                (me->position().toPoint() - tabDragStart_).manhattanLength() >= QApplication::startDragDistance()) {
                tabDrag_ = true;
                bar->setCursor(Qt::DragMoveCursor);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (tabDrag_ && me->button() == Qt::LeftButton) {
                tabDrag_ = false;
                bar->unsetCursor();
                DropActivePageAt(me->position().toPoint());
                return true;
            }
            break;
        default: break;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        auto it = hintViews_.find(watched);
        if (it != hintViews_.end()) {
            auto* me = static_cast<QMouseEvent*>(event);
            int row = 0, col = 0;
            QPoint p = me->position().toPoint();
            if (it->second->bufferPosAt(p.x(), p.y(), row, col))
                EditorHint(it->second, row, col, me->globalPosition().toPoint());
        }
    }
    if (watched == console_->widget() && event->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (!running()) {
            // No program reads keys: the menus (Alt+letter) and shortcuts
            // work here as on the IDE page.
            event->ignore();
            return true;
        }
        // Every key is the program's, except the keys that stop it.
        const QKeySequence pressed(k->modifiers() | k->key());
        if (!StopKeys().contains(pressed) && !BreakKeyFilter::isBreak(k)) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (firstActivate_)
        QTimer::singleShot(0, this, [this] { firstActivation(); });
}

void TForm1::firstActivation()
{
    if (!firstActivate_)
        return;
    firstActivate_ = false;
    if (!args_.empty()) {
        std::error_code ec;
        if (fs::is_regular_file(args_[0], ec))
            OpenMainSource(args_[0]);
    }
    // Without a window manager nothing else activates the window: typing
    // right after start-up goes to the main editor.
    activateWindow();
    raise();
    focusEditor(SourceEdit);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (editorWait_)
        abortEditorWait_ = true;
    if (interruptMacros()) {
        // Editors are deleted only after their macros have unwound.
        event->ignore();
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (!closeConfirmed_) {
        if (HandleSaveAll() == MsgAnswer::Cancel) {
            event->ignore();
            return;
        }
        closeConfirmed_ = true;
    }
    if (running()) {
        // Stop the run and close once it has unwound.
        event->ignore();
        Runs.whenIdle([this] { close(); });
        return;
    }
    help_->closeAll();
    event->accept();
}

void TForm1::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    CloseDebugConsole(*this);
    CloseProfiler(*this);
    help_->hideHint();
    ReopenMenu1.SaveSubMenu(IdeIni);
    ReopenMenu2.SaveSubMenu(IdeIni);
    saveRunArgs();
    // The window comes back at its last size and place.
    const QRect g = isMaximized() || isFullScreen() ? normalGeometry() : QRect(pos(), size());
    Settings.FormWidth = g.width();
    Settings.FormHeight = g.height();
    Settings.FormLeft = g.x();
    Settings.FormTop = g.y();
    Settings.saveFormSize(IdeIni);
    IdeIni.save();
    FinalizeIncludeFiles();
}

} // namespace atov::ide
