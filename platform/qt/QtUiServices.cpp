/*
 * Qt versions of the message box, the file, folder, colour and font choosers, and the clipboard.
 * Every dialog gets its parent from DialogParent, which prefers a modal widget, then stay-on-top
 * windows (including the last one that TopWindowWatch saw focused), then the active window, then
 * the given fallback. ExecAbove then raises the dialog once it is shown. File filters are turned
 * from the pipe form into Qt's ";;" form, and colours go in and out as 0x00BBGGRR.
 */
#include "platform/qt/QtUiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace atov {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Texts keep their CR LF pairs; Qt shows them as one line break.
QString boxText(const std::string& s)
{
    // "\r\n" is replaced first so that a pair becomes one break, then any lone CR is replaced.
    // Example: "a\r\nb\rc" becomes "a\nb\nc".
    QString t = q(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

bool staysOnTop(const QWidget* w)
{
    // Only a visible, non-minimized top-level window with the stay-on-top hint counts. Tooltips,
    // popups and splash screens are excluded.
    return w && w->isWindow() && w->isVisible() && !w->isMinimized() && (w->windowFlags() & Qt::WindowStaysOnTopHint) &&
           w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup && w->windowType() != Qt::SplashScreen;
}

} // namespace

namespace {

// Follows the focus from window to window and remembers the stay-on-top
// window that had it last.
class TopWindowWatch : public QObject {
public:
    TopWindowWatch()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // Without a QGuiApplication there is no parent and no connection, so last stays null.
        if (!app)
            return;
        setParent(app); // lives as long as the application
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // When focus leaves the application the window is null, and last keeps its value.
            // Focus moving to an ordinary window also leaves last unchanged. last becomes null by
            // itself when its widget is destroyed.
            if (!window)
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == window && staysOnTop(w))
                    last = w;
        });
    }
    QPointer<QWidget> last;
};

TopWindowWatch* topWindowWatch()
{
    // The QPointer becomes null when the application deletes the watch, so a later application
    // gets a new one. The function returns null while there is no application.
    static QPointer<TopWindowWatch> watch;
    if (!watch && QCoreApplication::instance())
        watch = new TopWindowWatch;
    return watch.data();
}

} // namespace

QWidget* DialogParent(QWidget* fallback)
{
    // Example: a stay-on-top tool window was focused earlier and a normal window is active now.
    // The third step returns the tool window, so the dialog does not open hidden beneath it.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* active = QApplication::activeWindow();
    if (staysOnTop(active))
        return active;
    if (TopWindowWatch* watch = topWindowWatch(); watch && staysOnTop(watch->last.data()))
        return watch->last.data();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (staysOnTop(w))
            return w;
    if (active && active->isVisible())
        return active;
    // The fallback may itself be null, which gives a dialog without a parent.
    return fallback;
}

// The watch is created here so that focus is tracked before the first dialog opens.
QtUiServices::QtUiServices(QWidget* parent) : parent_(parent) { topWindowWatch(); }

QWidget* QtUiServices::dialogParent() const { return DialogParent(parent_); }

int ExecAbove(QDialog& dialog)
{
    // The zero timer runs once exec has started the dialog's own event loop, which is after the
    // dialog is shown, so raise and activate act on a visible window.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    return dialog.exec();
}

// Example: "Source (*.tov)|*.tov|Any File (*.*)|*.*" becomes "Source (*.tov);;Any File (*)".
// Several patterns are joined with spaces, and a trailing description without patterns is dropped.
std::string qtFilterFromPipes(const std::string& filter)
{
    if (filter.empty())
        return {};
    QStringList parts = q(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.*" means every file; Qt would list only names with a dot.
        QStringList list = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : list)
            if (p.trimmed() == QLatin1String("*.*"))
                p = QStringLiteral("*");
        const QString patterns = list.join(QLatin1Char(' '));
        // A description that already names its patterns ("Any File (*.*)")
        // keeps its own text; the patterns are shown once.
        QString description = parts[i].trimmed();
        if (description.endsWith(QLatin1Char(')'))) {
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;")).toStdString();
}

MsgAnswer QtUiServices::messageBox(const std::string& text, const std::string& caption, MsgKind kind,
                                   MsgButtons buttons)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MsgKind::Information: icon = QMessageBox::Information; break;
    case MsgKind::Warning: icon = QMessageBox::Warning; break;
    case MsgKind::Error: icon = QMessageBox::Critical; break;
    case MsgKind::Confirmation: icon = QMessageBox::Question; break;
    }
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (buttons) {
    case MsgButtons::Ok: set = QMessageBox::Ok; break;
    case MsgButtons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case MsgButtons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    // An empty caption falls back to the application's name.
    QMessageBox box(icon, caption.empty() ? QApplication::applicationName() : q(caption), boxText(text), set,
                    dialogParent());
    box.setTextFormat(Qt::PlainText); // file names in texts are never taken as markup
    switch (ExecAbove(box)) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    // Any other result, such as Cancel or a box closed without a button, maps to Cancel, or to Ok
    // for a box that has only Ok.
    default: return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
}

std::optional<std::string> QtUiServices::chooseOpenFile(const FileDialogOptions& o)
{
    // A pre-filled name is preferred over the folder as the starting point. Both are read against
    // currentFolder().
    QString start = q(startingPoint(o.fileName.empty() ? o.folder : o.fileName));
    QFileDialog dlg(dialogParent(), q(o.title), start, q(qtFilterFromPipes(o.filter)));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (ExecAbove(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().front().toStdString();
}

std::vector<std::string> QtUiServices::chooseOpenFiles(const FileDialogOptions& o)
{
    QFileDialog dlg(dialogParent(), q(o.title), q(startingPoint(o.folder)), q(qtFilterFromPipes(o.filter)));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::string> out;
    if (ExecAbove(dlg) != QDialog::Accepted)
        return out;
    for (const QString& n : dlg.selectedFiles())
        out.push_back(n.toStdString());
    return out;
}

std::optional<std::string> QtUiServices::chooseSaveFile(const FileDialogOptions& o)
{
    QFileDialog dlg(dialogParent(), q(o.title), q(startingPoint(o.folder)), q(qtFilterFromPipes(o.filter)));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Confirmation before overwriting is switched on explicitly. The default suffix is added only
    // when the typed name has none.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!o.defaultExt.empty())
        dlg.setDefaultSuffix(q(o.defaultExt));
    if (!o.fileName.empty())
        dlg.selectFile(q(o.fileName));
    if (ExecAbove(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().front().toStdString();
}

std::optional<std::string> QtUiServices::chooseFolder(const std::string& title, const std::string& folder)
{
    QFileDialog dlg(dialogParent(), q(title), q(startingPoint(folder)));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (ExecAbove(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().front().toStdString();
}

bool QtClipboard::hasText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // mimeData can be null, which counts as no text.
    return data && data->hasText();
}

std::string QtClipboard::text() const { return QGuiApplication::clipboard()->text().toStdString(); }

void QtClipboard::setText(const std::string& utf8, const std::string& html)
{
    // The clipboard takes ownership of the mime data. Plain text is always offered, and HTML only
    // when it is given.
    auto* data = new QMimeData;
    data->setText(q(utf8));
    if (!html.empty())
        data->setHtml(q(html));
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<std::uint32_t> QtUiServices::chooseColor(std::uint32_t initial, const std::string& title)
{
    // Example: 0x00336699 opens on red 0x99, green 0x66 and blue 0x33, and the return packs the
    // chosen colour the same way. A cancelled chooser gives an invalid colour.
    const QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(start, dialogParent(), q(title));
    if (!c.isValid())
        return std::nullopt;
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

namespace {
// The style of `family` that is bold or not and italic (or oblique) or not;
// of several, the one nearest the normal or bold weight. Empty when none is.
QString FaceStyleName(const QString& family, bool bold, bool italic)
{
    QString best;
    int bestDistance = 0;
    const int wanted = bold ? QFont::Bold : QFont::Normal;
    for (const QString& s : QFontDatabase::styles(family)) {
        // Each style is sampled at 10 points. Any slant other than upright counts as italic, and
        // DemiBold or heavier counts as bold.
        const QFont face = QFontDatabase::font(family, s, 10);
        if ((face.style() != QFont::StyleNormal) != italic)
            continue;
        const int weight = face.weight();
        if ((weight >= QFont::DemiBold) != bold)
            continue;
        const int distance = std::abs(weight - wanted);
        // Example: upright, non-bold styles weighing 300 and 450 give distances of 100 and 50 from
        // Normal, so the 450 style is picked. On a tie the first style listed is kept.
        if (best.isEmpty() || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace

std::optional<FontChoice> QtUiServices::chooseFixedFont(const FontChoice& initial, const std::string& title)
{
    // A face the system lacks (such as "FixedSys") is drawn in the system's
    // fixed-pitch face: the chooser opens on that.
    QString family = q(initial.family);
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive) || !QFontDatabase::isFixedPitch(family))
        family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    // A size of 0 or less opens at 9 points. Style bits 1, 2, 4 and 8 set bold, italic, underline
    // and strike-out.
    QFont start(family, initial.pointSize > 0 ? initial.pointSize : 9);
    start.setBold(initial.style & 1);
    start.setItalic(initial.style & 2);
    start.setUnderline(initial.style & 4);
    start.setStrikeOut(initial.style & 8);
    // The chooser finds a style by its name, and an upright face's name
    // ("Book", "Medium") is not what it guesses from the weight: name the
    // face's own style of that weight and slant.
    const QString style = FaceStyleName(start.family(), start.bold(), start.italic());
    if (!style.isEmpty())
        start.setStyleName(style);
    // The font chooser with a colour button under it: the colour is the
    // text's, as the chosen font is drawn.
    QDialog dlg(dialogParent());
    dlg.setWindowTitle(q(title));
    auto* lay = new QVBoxLayout(&dlg);
    auto* fonts = new QFontDialog(start, &dlg);
    // Widget flags embed the chooser as a child of the outer dialog. NoButtons leaves OK and
    // Cancel to that dialog.
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::MonospacedFonts | QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // The family list was filled before the options were set: refill it
    // (as choosing a writing system does) so that only fixed-pitch faces show.
    if (auto* systems = fonts->findChild<QComboBox*>()) {
        emit systems->activated(systems->currentIndex());
        // Refilling the list resets the selection, so the starting font is set again.
        fonts->setCurrentFont(start);
    }
    lay->addWidget(fonts);
    // Esc inside the chooser closes the whole dialog (the embedded chooser
    // would otherwise only hide itself).
    QObject::connect(fonts, &QDialog::rejected, &dlg, &QDialog::reject);
    // The colour is a local copy that the lambdas change by reference. It is returned only when
    // the dialog is accepted, so Cancel discards a colour that was picked.
    std::optional<std::uint32_t> color = initial.color;
    auto* row = new QHBoxLayout;
    auto* colorBtn = new QPushButton("&Color...");
    auto* sample = new QLabel;
    sample->setFixedSize(40, 16);
    sample->setFrameShape(QFrame::Box);
    auto showColor = [&] {
        // With no colour the sample shows black.
        const std::uint32_t c = color.value_or(0);
        sample->setStyleSheet(QString("background: rgb(%1,%2,%3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
    };
    showColor();
    QObject::connect(colorBtn, &QPushButton::clicked, &dlg, [&] {
        // While the outer dialog runs it is the active modal widget, so the colour chooser opens
        // above it. Cancelling keeps the previous colour.
        if (auto c = chooseColor(color.value_or(0), "Color")) {
            color = *c;
            showColor();
        }
    });
    row->addWidget(colorBtn);
    row->addWidget(sample);
    row->addStretch(1);
    lay->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    lay->addWidget(buttons);
    if (ExecAbove(dlg) != QDialog::Accepted)
        return std::nullopt;
    const QFont f = fonts->currentFont();
    FontChoice c;
    c.family = f.family().toStdString();
    // A font sized in pixels reports a point size of -1, and then the initial size is kept.
    c.pointSize = f.pointSize() > 0 ? f.pointSize() : initial.pointSize;
    c.style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    c.color = color;
    return c;
}

} // namespace atov
