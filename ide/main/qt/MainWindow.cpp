#include "ide/main/qt/MainWindow.h"

#include "ide/main/model/IdeText.h"
#include "ide/main/qt/HelpService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>

namespace fs = std::filesystem;

namespace atov::ide {

namespace {

// Ctrl+Break. Qt has no key code for the Break key symbol (Ctrl+Pause on a
// PC keyboard), so it is also recognised by its native key.
bool isBreak(const QKeyEvent* k)
{
    constexpr quint32 XK_Break = 0xFF6B;
    if (!(k->modifiers() & Qt::ControlModifier))
        return false;
    return k->key() == Qt::Key_Pause || k->key() == Qt::Key_Cancel ||
           (k->key() == 0 && k->nativeVirtualKey() == XK_Break);
}

} // namespace

TForm1::TForm1(std::unique_ptr<IdeEngine> engine, std::unique_ptr<ConsoleHost> console,
               std::vector<std::string> args, QWidget* parent)
    : QMainWindow(parent), engine_(std::move(engine)), console_(std::move(console))
{
    console_->attachMachine(engine_->machine());
    help_ = std::make_unique<HelpService>(this);
    ctx_.window = this;
    ctx_.engine = engine_.get();
    ctx_.console = console_.get();
    ctx_.help = help_.get();
    // The controllers, each of which may use the ones made before it.
    ctx_.commands = commands_ = new CommandRegistry(ctx_, this);
    settings_ = new SettingsController(ctx_);
    tools_ = new ToolWindowsController(ctx_);
    services_ = new EditorServices(ctx_);
    messages_ = new MessagesController(ctx_);
    docs_ = new DocumentsController(ctx_);
    build_ = new BuildRunController(ctx_, std::move(args));
    consolePage_ = new ConsolePageController(ctx_);
    settings_->applyHintSize();
    buildUi();
    commands_->buildMenus(menuBar());
    settings_->fillHistoryMenus();
    settings_->applyKeyMapping();

    // FormCreate
    console_->initVideo();
    IDEPageControl->setCurrentWidget(IDEPage);
    setWindowTitle(ProgramTitle);
    placeWindow();
    build_->ShowRunState(false);
    setWindowTitle(ProgramTitle);

    // The keyboard routing (see eventFilter) watches every key of the IDE.
    qApp->installEventFilter(this);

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
    qApp->removeEventFilter(this);
    shutdown();
    tools_->deleteAll();
}

void TForm1::buildUi()
{
    IDEPageControl = new QTabWidget;
    IDEPageControl->setObjectName("IDEPageControl");
    IDEPage = new QWidget;
    auto* ideLay = new QVBoxLayout(IDEPage);
    ideLay->setContentsMargins(0, 0, 0, 0);
    ideLay->setSpacing(0);
    ideLay->addWidget(build_->toolBar());
    ideLay->addWidget(docs_->EditorPageControl, 1);
    IDEPageControl->addTab(IDEPage, "IDE");
    ConsolePage = consolePage_->page();
    IDEPageControl->addTab(ConsolePage, "Console");
    ctx_.pages = IDEPageControl;
    ctx_.idePage = IDEPage;
    ctx_.consolePage = ConsolePage;

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(IDEPageControl);
    split->addWidget(messages_->panel());
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({400, MessagePanelHeight});
    split->setObjectName("MainSplitter");
    setCentralWidget(split);

    connect(IDEPageControl, &QTabWidget::currentChanged, this, [this](int) {
        if (ctx_.consoleShown())
            help_->hideHint();
        FocusActiveControl();
    });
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
    const IdeSettings& s = settings_->Settings;
    QSize size(s.FormWidth, s.FormHeight);
    if (size.width() <= 0 || size.height() <= 0)
        size = consoleFitSize();
    size = size.boundedTo(avail.size()).expandedTo(QSize(200, 150));
    resize(size);
    auto* split = static_cast<QSplitter*>(centralWidget());
    const int messages = messagePanelHeight();
    split->setSizes({std::max(100, size.height() - messages), messages});
    const QRect stored(s.FormLeft, s.FormTop, size.width(), size.height());
    if (s.FormLeft >= 0 && s.FormTop >= 0 && avail.contains(stored))
        move(stored.topLeft());
    else
        move(avail.center() - rect().center());
}

void TForm1::FocusActiveControl()
{
    if (ctx_.consoleShown())
        console_->takeFocus();
    else
        docs_->focusEditor(docs_->GetActiveEditor());
}

// The keyboard routing rule (docs/architecture.md, "Keys"):
// - while a program runs, the console gives every key to the program except
//   the Stop keys (Ctrl+F2, Ctrl+Break), which work from any focus;
// - otherwise every command's key works from both pages and from every tool
//   window that does not use that key itself (its own shortcut or widget
//   takes it first); modal boxes keep their keys.
bool TForm1::routeKey(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && ctx_.running() && isBreak(static_cast<QKeyEvent*>(event))) {
        build_->StopBtnClick();
        return true;
    }
    if (type == QEvent::ShortcutOverride && watched == console_->widget()) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (!ctx_.running()) {
            // No program reads keys: the menus (Alt+letter) and shortcuts
            // work here as on the IDE page.
            event->ignore();
            return true;
        }
        const QKeySequence pressed(k->modifiers() | k->key());
        if (!StopKeys().contains(pressed) && !isBreak(k)) {
            event->accept();
            return true;
        }
        return false;
    }
    if (type != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // A key no widget of a tool window (any other window of the IDE) took
    // arrives at the window itself.
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || w == this || w->windowType() == Qt::Popup || QApplication::activeModalWidget())
        return false;
    auto* k = static_cast<QKeyEvent*>(event);
    const CommandDef* c = commands_->commandForKey(QKeySequence(k->keyCombination()));
    if (!c)
        return false;
    commands_->run(c->id);
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && routeKey(watched, event))
        return true;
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
    const std::vector<std::string>& args = build_->ideArguments();
    if (!args.empty()) {
        std::error_code ec;
        if (fs::is_regular_file(args[0], ec))
            docs_->OpenMainSource(args[0]);
    }
    // Without a window manager nothing else activates the window: typing
    // right after start-up goes to the main editor.
    activateWindow();
    raise();
    docs_->focusEditor(docs_->SourceEdit);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    services_->abortEditorWait();
    if (docs_->interruptMacros()) {
        // Editors are deleted only after their macros have unwound.
        event->ignore();
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (!closeConfirmed_) {
        if (docs_->HandleSaveAll() == MsgAnswer::Cancel) {
            event->ignore();
            return;
        }
        closeConfirmed_ = true;
    }
    if (ctx_.running()) {
        // Stop the run and close once it has unwound.
        event->ignore();
        ctx_.runs.whenIdle([this] { close(); });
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
    tools_->closeSessions();
    help_->hideHint();
    build_->saveRunArgs();
    // The window comes back at its last size and place.
    settings_->saveAtShutdown(isMaximized() || isFullScreen() ? normalGeometry() : QRect(pos(), size()));
    docs_->FinalizeIncludeFiles();
}

} // namespace atov::ide
