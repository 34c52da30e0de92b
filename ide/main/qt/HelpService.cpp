#include "ide/main/qt/HelpService.h"

#include "debugger/OpcodeHelp.h"
#include "runtime/intrinsics/IntrinsicTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace atov::ide {

THinter::THinter() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setStyleSheet("background: rgb(255,255,225); color: black; border: 1px solid gray; padding: 2px;");
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    life_ = new QTimer(this);
    life_->setSingleShot(true);
    life_->setInterval(5000);
    QObject::connect(life_, &QTimer::timeout, this, [this] { hide(); });
}

void THinter::showHint(const QString& text, const QPoint& globalPos)
{
    setText(text);
    QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    const int maxW = screen.width() * 2 / 3, maxH = screen.height() * 2 / 9;
    // One line when it fits, wrapped at two thirds of the screen otherwise.
    const bool wide = fontMetrics().horizontalAdvance(text) + 12 > maxW;
    setWordWrap(wide);
    setMinimumWidth(0);
    setMaximumSize(maxW, maxH);
    if (wide)
        setFixedWidth(maxW);
    adjustSize();
    move(globalPos + QPoint(0, 20));
    show();
    life_->start();
}

void THinter::hideHint()
{
    life_->stop();
    hide();
}

namespace {

QString esc(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

QString pageHead(const QString& title)
{
    return "<html><head><title>" + title + "</title></head><body><h2>" + title + "</h2>";
}

const char* kShortcuts[][2] = {
    {"F9", "Compile/Run (also the \"Run\" button on the Console page)"},
    {"Alt+F9", "Compile"},
    {"Ctrl+F2", "Stop the running program"},
    {"Ctrl+C (in the console)", "Stop the running program, unless it traps Ctrl+C"},
    {"F1", "Help; in an editor: look up the intrinsic at the cursor"},
    {"Ctrl+N", "New program"},
    {"Ctrl+O", "Open a main file"},
    {"Ctrl+S", "Save the active editor"},
    {"Ctrl+Shift+S", "Save all"},
    {"Ctrl+Shift+F", "Global search (Find All)"},
    {"Ctrl+F3 (in an editor)", "Insert an intrinsic prototype"},
    {"Ctrl+Wheel (over the console)", "Zoom the console in steps of 0.01"},
    {"Ctrl+Z / Ctrl+Shift+Z", "Undo / Redo in the editor"},
    {"Ctrl+X / Ctrl+C / Ctrl+V", "Cut / Copy / Paste in the editor"},
    {"Ctrl+A", "Select all in the editor"},
};

} // namespace

QString HelpPageHtml(const QString& name)
{
    if (name == "contents") {
        return pageHead("ATOV-32 Help") +
               "<ul><li><a href=\"shortcuts\">Keyboard shortcuts</a></li>"
               "<li><a href=\"intrinsics\">Intrinsics</a> (the numbered routines declared with <code>code</code>)</li>"
               "<li><a href=\"vgapalette\">VGA Palette</a> (video modes and their colours)</li>"
               "</ul><p>While a program runs, every key typed into the console goes to the program; "
               "the IDE's shortcuts apply again when the run ends.</p></body></html>";
    }
    if (name == "shortcuts") {
        QString h = pageHead("Keyboard shortcuts") + "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">";
        for (const auto& s : kShortcuts)
            h += QString("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(QString(s[0]).toHtmlEscaped(),
                                                                     QString(s[1]).toHtmlEscaped());
        return h + "</table><p><a href=\"contents\">Contents</a></p></body></html>";
    }
    if (name == "opcodes")
        return QString::fromStdString(OpcodeHelpHtml());
    if (name == "vgapalette") {
        return pageHead("VGA Palette") +
               "<p>Tools &gt; <b>VGA Modes/Palettes...</b> lists the video modes a program can choose with "
               "<code>SetVid</code> and shows their colours. The window stays on top of the IDE while you work.</p>"
               "<p><b>VGA Modes</b>: one row per mode with its number (hexadecimal), card, nominal resolution, "
               "text grid, character cell, colour depth in bits and whether it is a text or graphics mode. "
               "Double-click a row to see that mode's standard palette.</p>"
               "<p><b>VGA Palette</b>: each colour value of the depth with its index in hexadecimal, four to a row. "
               "Modes of up to 8 bits show their palette entries; 15-, 16- and 24-bit modes show every value as the "
               "colour it gives. <b>Show RGB Values</b> writes each colour's red, green and blue bytes on it.</p>"
               "<p><b>Use Current Console Mode</b> shows the console's palette as the last program left it "
               "(including colours it changed) and selects its mode.</p>"
               "<p><a href=\"contents\">Contents</a></p></body></html>";
    }
    if (name == "intrinsics") {
        QString h = pageHead("Intrinsics") + "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\">"
                                             "<tr><th>#</th><th>Name</th><th>Prototype</th></tr>";
        for (const TIntrinInfo& i : IntrinArray) {
            if (!i.Used)
                continue;
            h += QString("<tr><td>%1</td><td><a href=\"intrinsic/%1\">%2</a></td><td><code>%3</code></td></tr>")
                     .arg(i.Inx)
                     .arg(QString(i.Name).toHtmlEscaped(), esc(GetProtoType(i.Inx, true)));
        }
        return h + "</table></body></html>";
    }
    if (name.startsWith("intrinsic/")) {
        bool ok = false;
        int n = name.mid(10).toInt(&ok);
        if (!ok || !IntrinsicInUse(n))
            return pageHead("Not found") + "<p>No such intrinsic.</p><p><a href=\"intrinsics\">Intrinsics</a></p></body></html>";
        const TIntrinInfo& i = IntrinArray[static_cast<std::size_t>(n)];
        QString h = pageHead(QString("Intrinsic #%1: %2").arg(n).arg(QString(i.Name).toHtmlEscaped()));
        h += "<p><b>Prototype:</b> <code>" + esc(GetProtoType(n, true)) + "</code></p>";
        h += QString("<p><b>Number:</b> %1<br><b>Result:</b> %2<br><b>Arguments:</b> %3<br><b>Signature:</b> <code>%4</code>%5</p>")
                 .arg(n)
                 .arg(*i.RetType ? QString(i.RetType).toHtmlEscaped() : QString("none"),
                      *i.ArgStr ? QString(i.ArgStr).toHtmlEscaped() : QString("none"),
                      QString(i.ArgTypes).toHtmlEscaped(),
                      i.Real ? QString("<br>Declared in the <code>code real</code> section.") : QString());
        return h + "<p><a href=\"intrinsics\">All intrinsics</a></p></body></html>";
    }
    return pageHead("Not found") + "<p><a href=\"contents\">Contents</a></p></body></html>";
}

HelpService::HelpService(QWidget* owner) : owner_(owner), hinter_(new THinter) {}

HelpService::~HelpService()
{
    delete hinter_;
    delete viewer_;
}

void HelpService::ensureViewer()
{
    if (viewer_)
        return;
    viewer_ = new QDialog(nullptr);
    viewer_->setWindowTitle("ATOV-32 Help");
    viewer_->resize(640, 480);
    auto* lay = new QVBoxLayout(viewer_);
    browser_ = new QTextBrowser;
    browser_->setOpenLinks(false);
    lay->addWidget(browser_);
    QObject::connect(browser_, &QTextBrowser::anchorClicked, viewer_, [this](const QUrl& url) { showPage(url.toString()); });
}

void HelpService::showPage(const QString& name)
{
    ensureViewer();
    current_ = name;
    browser_->setHtml(HelpPageHtml(name));
    viewer_->show();
    viewer_->raise();
}

void HelpService::lookupIntrinsic(const std::string& word)
{
    int n = word.empty() ? -1 : NameToIntrinNumber(word);
    showPage(n >= 0 ? QString("intrinsic/%1").arg(n) : QString("intrinsics"));
}

void HelpService::showDeclarations()
{
    ensureViewer();
    current_ = "declarations";
    browser_->setPlainText(QString::fromStdString(GetCodeDeclaration(true)));
    viewer_->show();
    viewer_->raise();
}

void HelpService::showAbout()
{
    QDialog dlg(owner_);
    dlg.setWindowTitle("About ATOV-32");
    auto* lay = new QVBoxLayout(&dlg);
    QFileInfo exe(QCoreApplication::applicationFilePath());
    QDate d = exe.lastModified().date();
    QString build = QCoreApplication::applicationVersion().section('.', -1);
    if (build.isEmpty())
        build = "0";
    auto* title = new QLabel("<h2>ATOV-32</h2>");
    lay->addWidget(title);
    lay->addWidget(new QLabel(QString("Version 2.%1.%2.%3.%4").arg(d.year()).arg(d.month()).arg(d.day()).arg(build)));
    lay->addWidget(new QLabel(QString::number(d.year())));
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    dlg.exec();
}

void HelpService::hideHint() { hinter_->hideHint(); }

void HelpService::closeAll()
{
    hideHint();
    if (viewer_)
        viewer_->hide();
}

} // namespace atov::ide
