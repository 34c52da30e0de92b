// The language service in a source view (see SourceAssist.h): colours from
// the incremental lexer, marks from background compiles, the completion list
// and the signature tip as small widgets over the view.
#include "ide/editor/qt/SourceAssist.h"

#include "library/table/IntrinsicHelp.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace atov {

using namespace language;

namespace {

// Adapts a single-shot QTimer to TAssistClock. Each start() replaces the callback and restarts the
// timer, so repeated starts push the firing back and only the callback of the last start runs, ms
// after that call.
class TimerClock : public TAssistClock {
public:
    TimerClock()
    {
        timer_.setSingleShot(true);
        // The callback is checked because the timer may fire with no callback stored.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_)
                fire_();
        });
    }
    void start(int ms, std::function<void()> fire) override
    {
        fire_ = std::move(fire);
        timer_.start(ms);
    }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

// Converts code page 437 text to UTF-8 and HTML-escapes it, since the signature label shows rich
// text and a '<' in a declaration would otherwise be read as markup.
QString escaped(std::string_view s) { return QString::fromStdString(cp437ToUtf8(std::string(s))).toHtmlEscaped(); }

// Counts '.' as part of a name, so a dotted name such as A.B is one word when afterKey scans back
// from the caret.
bool isNameChar(int c) { return std::isalnum(c) || c == '_' || c == '.'; }

} // namespace

// The view's lines and their lexer states as the service reads them.
class TSourceAssist::Lines : public SourceLines {
public:
    // Lets the language service read the view's buffer, together with the lexer states this assist
    // keeps for it.
    explicit Lines(TSourceAssist& a) : a_(a) {}
    std::int32_t count() const override { return a_.view_->Engine().Buffer().Count(); }
    std::string_view line(std::int32_t i) const override
    {
        const TEditBuffer& b = a_.view_->Engine().Buffer();
        // An index outside the buffer gives an empty line rather than failing.
        return i >= 0 && i < b.Count() ? std::string_view(b.Line(i)) : std::string_view();
    }
    LexState stateBefore(std::int32_t i) const override
    {
        // The lexer's cached states are brought up to date with the buffer before one is read.
        a_.syncLines();
        return a_.lexer_.stateBefore(i, [this](std::int32_t k) { return line(k); });
    }

private:
    TSourceAssist& a_;
};

// With no clock given, a QTimer-based clock is used. The assist is a QObject child of the view, so
// Qt deletes it together with the view.
TSourceAssist::TSourceAssist(TScrollEditor* view, std::unique_ptr<TAssistClock> clock)
    : QObject(view), view_(view), clock_(clock ? std::move(clock) : std::make_unique<TimerClock>()),
      lines_(std::make_unique<Lines>(*this))
{
    // The worker's callback runs on the worker thread. It posts the result, queued, to qApp's
    // thread. The QPointer drops the result if the assist was destroyed before the posted call
    // runs.
    QPointer<TSourceAssist> self(this);
    worker_ = std::make_unique<BackgroundAnalyzer>([self](std::shared_ptr<const Analysis> a, std::uint64_t v) {
        // on the worker thread: hand the result to the view's thread
        QMetaObject::invokeMethod(
            qApp,
            [self, a, v] {
                if (self)
                    self->delivered(a, v);
            },
            Qt::QueuedConnection);
    });
    // The list is a child of the viewport and takes no focus, so keys keep going to the view,
    // which hands them to keyDown.
    popup_ = new QListWidget(view->viewport());
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setUniformItemSizes(true);
    popup_->hide();
    connect(popup_, &QListWidget::itemDoubleClicked, this, [this] { AcceptCompletion(); });
    // A rich-text label, so the active parameter can be shown in bold. It is drawn on a pale
    // yellow background with a box frame.
    signature_ = new QLabel(view->viewport());
    signature_->setTextFormat(Qt::RichText);
    signature_->setAutoFillBackground(true);
    signature_->setFrameShape(QFrame::Box);
    signature_->setContentsMargins(3, 1, 3, 1);
    QPalette pal = signature_->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    pal.setColor(QPalette::WindowText, Qt::black);
    signature_->setPalette(pal);
    signature_->hide();
    // Kept so that eventFilter can recognise the watched object.
    viewport_ = view->viewport();
    viewport_->installEventFilter(this);
    // From here on the view calls changed, colours, underlines, keyDown, afterKey and focusLost on
    // this assist.
    view->Decorator = this;
}

// Detaches only when the view is still alive and this assist is still its decorator. The clock is
// stopped first so that no idle compile is started while the worker is being torn down.
TSourceAssist::~TSourceAssist()
{
    if (view_ && view_->Decorator == this)
        view_->Decorator = nullptr;
    clock_->stop();
    worker_.reset(); // cancels and joins before the members it reports to go
}

// After this, view_ is null, so the destructor no longer touches the view.
void TSourceAssist::viewGone()
{
    // The view goes first when the assist is its child: nothing may reach
    // it from here on.
    clock_->stop();
    worker_.reset();
    view_ = nullptr;
}

void TSourceAssist::SetColouring(bool on)
{
    colouring_ = on;
    view_->viewport()->update();
}

void TSourceAssist::SetColors(const TSyntaxColors& c)
{
    colors_ = c;
    view_->viewport()->update();
}

// Turning checking off stops a pending idle compile, cancels a running one and drops the marks. It
// also forgets the last submitted text.
void TSourceAssist::SetCheckWhileTyping(bool on)
{
    checking_ = on;
    if (!on) {
        clock_->stop();
        worker_->cancel();
        marks_.clear();
        submittedText_.clear();
        view_->viewport()->update();
    }
}

// ---- lines and colours

void TSourceAssist::syncLines()
{
    // dirty_ is set by changed(), so the lexer runs once per batch of changes, at the first paint
    // or lookup that needs it.
    if (!dirty_)
        return;
    dirty_ = false;
    const TEditBuffer& b = view_->Engine().Buffer();
    lexer_.update(b.Count(), [&b](std::int32_t i) { return std::string_view(b.Line(i)); });
    const IncrementalLexer::EditRange e = lexer_.lastEdit();
    if (!e.Changed)
        return;
    // The edit is recorded so that showMarks can shift the marks of a compile that was still
    // running while the edit was made.
    editsSinceSubmit_.push_back({e.Head, e.Removed, e.Added});
    // marks on changed lines go; those after them move with their lines
    std::vector<Mark> kept;
    for (Mark m : marks_) {
        if (m.Line >= e.Head && m.Line < e.Head + e.Removed)
            continue;
        if (m.Line >= e.Head + e.Removed)
            m.Line += e.Added - e.Removed;
        kept.push_back(std::move(m));
    }
    marks_ = std::move(kept);
}

// Runs after every command that changes text, caret or selection. The list closes when the caret
// moves to another line or before the start of the word being completed. Each call restarts the
// idle timer, so a compile starts IdleMs after the last change.
void TSourceAssist::changed()
{
    dirty_ = true;
    if (!popup_->isHidden()) {
        // the caret left the word the list is for
        const TPoint p = view_->Engine().Position();
        if (p.Y != replace_.Start.Line || p.X < replace_.Start.Column)
            CloseCompletion();
    }
    if (checking_)
        clock_->start(IdleMs, [this] { IdleElapsed(); });
    if (!signature_->isHidden())
        refreshSignature(); // the caret may have left the call (a click, a macro)
}

void TSourceAssist::beforePaint() { syncLines(); }

// When colouring is off, nothing is added and the view draws the line in one colour. The lexer
// state before line y (for example, inside a comment that spans lines) and the names from the last
// analysis decide each token's class. The analysis may be null before the first compile. The class
// then indexes colors_.
void TSourceAssist::colours(int y, std::vector<Span>& out)
{
    if (!colouring_)
        return;
    syncLines();
    const TEditBuffer& b = view_->Engine().Buffer();
    if (y < 0 || y >= b.Count())
        return;
    scratch_.clear();
    const LexState s = lexer_.stateBefore(y, [&b](std::int32_t i) { return std::string_view(b.Line(i)); });
    ClassifyLine(b.Line(y), s, analysis_ ? &analysis_->Names : nullptr, scratch_);
    for (const ClassedToken& t : scratch_)
        out.push_back({t.Start, t.Length, colors_[static_cast<size_t>(t.Class)]});
}

// Underlines come from the marks whether or not colouring is on.
void TSourceAssist::underlines(int y, std::vector<Span>& out)
{
    for (const Mark& m : marks_)
        if (m.Line == y)
            out.push_back({m.Start, m.Length, m.Error ? ErrorColor : WarningColor});
}

// A mark of zero length still covers its start column. When several marks cover the point, their
// messages are joined with newlines.
std::string TSourceAssist::MessageAt(TPoint p) const
{
    std::string text;
    for (const Mark& m : marks_)
        if (m.Line == p.Y && p.X >= m.Start && p.X < m.Start + std::max(1, m.Length))
            text += (text.empty() ? "" : "\n") + m.Message;
    return text;
}

// ---- compiles in the background

void TSourceAssist::IdleElapsed()
{
    if (!checking_)
        return;
    std::string text = view_->Engine().GetText();
    syncLines();
    // The text is back to what was last submitted, so no compile is needed. The recorded edits
    // cancel out, and the marks are rebuilt only when the analysis held is for exactly this text.
    if (text == submittedText_) {
        // changed and changed back: the last compile's marks hold again
        editsSinceSubmit_.clear();
        if (analysis_ && analysis_->Text == text)
            showMarks();
        return;
    }
    // The edit list restarts, so only edits made after this submit shift this compile's marks.
    editsSinceSubmit_.clear();
    submittedText_ = text;
    ServiceOptions o = Options ? Options() : ServiceOptions{};
    // version_ is raised so that delivered() can drop results of older submits. Hooks that are not
    // set give defaults.
    worker_->submit(std::move(text), FilePath ? FilePath() : std::string(), std::move(o), ++version_,
                    BaseFolder ? BaseFolder() : std::string());
}

// After the worker goes idle, posted events are flushed, so the queued delivered() call has run by
// the time this returns.
void TSourceAssist::WaitForAnalysis()
{
    worker_->waitIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void TSourceAssist::delivered(std::shared_ptr<const Analysis> a, std::uint64_t version)
{
    // A result whose version differs is stale.
    if (version != version_ || !checking_)
        return; // a newer text is on its way
    analysis_ = std::move(a);
    // Lexes any edits not yet seen, so that editsSinceSubmit_ is complete before the marks are
    // shifted.
    syncLines();
    showMarks();
}

// Requires analysis_ to be set; both callers check for that. The marks are rebuilt from the
// diagnostics in the file itself.
void TSourceAssist::showMarks()
{
    marks_.clear();
    for (const Diagnostic& d : analysis_->Diagnostics) {
        if (!d.At.File.empty())
            continue; // in an include file: the message list has it
        Mark m;
        m.Line = d.At.Where.Start.Line;
        m.Start = d.At.Where.Start.Column;
        // A single-line range gives End.Column − Start: start 5, end 9 gives 4. A range ending on
        // a later line gets 1.
        m.Length = std::max(1, d.At.Where.End.Line == m.Line ? d.At.Where.End.Column - m.Start : 1);
        m.Error = d.Level == Severity::Error;
        m.Message = d.Message;
        // moved with the edits made while it compiled
        bool gone = false;
        // Edits are applied in the order they were made. A mark on a replaced line is dropped;
        // marks below it move by Added − Removed.
        for (const Edit& e : editsSinceSubmit_) {
            if (m.Line >= e.Head && m.Line < e.Head + e.Removed)
                gone = true;
            else if (m.Line >= e.Head + e.Removed)
                m.Line += e.Added - e.Removed;
        }
        if (!gone)
            marks_.push_back(std::move(m));
    }
    view_->viewport()->update();
}

// ---- completion and signature help

Position TSourceAssist::caret() const
{
    // Turns the view's (X column, Y line) into the service's (line, column).
    const TPoint p = view_->Engine().Position();
    return {p.Y, p.X};
}

// x is clamped so the widget fits across the viewport. By default it goes below the caret's line
// and flips above when it does not fit. With `above`, it goes above and flips below when it would
// leave the top. Example: viewport height 300, caret y 280, cell 16, height 100: below gives 297,
// and 397 > 300, so y = 179.
void TSourceAssist::placePopup(QWidget* w, bool above)
{
    const QPoint c = view_->GetCursorPixelPos();
    const QSize sz = w->size();
    const QRect area = view_->viewport()->rect();
    int x = std::clamp(c.x(), 0, std::max(0, area.width() - sz.width()));
    int y = above ? c.y() - sz.height() - 1 : c.y() + view_->CellHeight() + 1;
    if (!above && y + sz.height() > area.height())
        y = std::max(0, c.y() - sz.height() - 1);
    if (above && y < 0)
        y = c.y() + view_->CellHeight() + 1;
    w->move(x, y);
}

void TSourceAssist::OpenCompletion()
{
    // explicitOpen_ stays true until CloseCompletion, so refreshes while typing keep a list that
    // was asked for, even when the word is empty.
    explicitOpen_ = true;
    refreshCompletion(true);
}

void TSourceAssist::refreshCompletion(bool explicitOpen)
{
    Completion c = Complete(analysis_.get(), *lines_, caret());
    const std::string& lineText = view_->Engine().Buffer().Line(c.Replace.Start.Line);
    // A word that starts right after a '.' is treated as non-empty, so member lists appear.
    const bool afterDot = c.Replace.Start.Column > 0 &&
                          lineText[static_cast<size_t>(c.Replace.Start.Column - 1)] == '.';
    const bool emptyWord = c.Replace.Start.Column >= c.Replace.End.Column && !afterDot;
    if (c.Items.empty() || (emptyWord && !explicitOpen && !explicitOpen_)) {
        CloseCompletion();
        return;
    }
    const TPoint p = view_->Engine().Position();
    const std::string typed =
        view_->Engine().Buffer().Line(p.Y).substr(static_cast<size_t>(c.Replace.Start.Column),
                                                  static_cast<size_t>(c.Replace.End.Column - c.Replace.Start.Column));
    // A list that came up by itself goes once the word is typed out.
    if (!explicitOpen && !explicitOpen_ && c.Items.size() == 1 && c.Items.front().Label == typed) {
        CloseCompletion();
        return;
    }
    // the program's own names first, then intrinsics, then reserved words;
    // within each, names that start with the word as typed (case and all)
    // first, then by name
    auto rank = [](const CompletionItem& i) {
        return i.Kind == SymbolKind::Intrinsic ? 1 : i.Kind == SymbolKind::Keyword ? 2 : 0;
    };
    // Example: with "Pr" typed, program names "PrintX" and "print" sort "PrintX" first, because
    // the prefix match is case-sensitive.
    std::stable_sort(c.Items.begin(), c.Items.end(), [&](const CompletionItem& a, const CompletionItem& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        const bool ea = a.Label.compare(0, typed.size(), typed) == 0, eb = b.Label.compare(0, typed.size(), typed) == 0;
        if (ea != eb)
            return ea;
        return a.Label < b.Label;
    });
    // items_ stays parallel to the list rows, so the current row indexes items_.
    items_ = std::move(c.Items);
    replace_ = c.Replace;
    popup_->clear();
    int widest = 0;
    const QFontMetrics fm(popup_->font());
    for (const CompletionItem& it : items_) {
        const QString text = QString::fromStdString(cp437ToUtf8(it.Label)) + "    " +
                             QString::fromStdString(cp437ToUtf8(it.Detail));
        auto* item = new QListWidgetItem(text, popup_);
        // An intrinsic's hint is its help page; other names show their declaration.
        std::string tip = it.Detail;
        if (it.Kind == SymbolKind::Intrinsic)
            if (const std::optional<TIntrinsicHelp> help = IntrinsicHelp(it.Label))
                tip = IntrinsicHelpText(*help);
        item->setToolTip(QString::fromStdString(cp437ToUtf8(tip)));
        widest = std::max(widest, fm.horizontalAdvance(text));
    }
    popup_->setCurrentRow(0);
    // At most 10 rows are shown. The width is the widest text plus 40, capped at half the viewport
    // but never below 200: a 300-pixel viewport caps it at 200.
    const int rows = std::min<int>(static_cast<int>(items_.size()), 10);
    popup_->resize(std::min(widest + 40, std::max(200, view_->viewport()->width() / 2)),
                   rows * std::max(popup_->sizeHintForRow(0), 1) + 2 * popup_->frameWidth() + 2);
    placePopup(popup_, false);
    popup_->show();
    popup_->raise();
}

void TSourceAssist::CloseCompletion()
{
    popup_->hide();
    items_.clear();
    // Ends an explicit open, so the next list that comes up by itself obeys the empty-word and
    // typed-out rules again.
    explicitOpen_ = false;
}

// isVisible() is false while the window is hidden. The second test still counts a list that has
// been shown and filled.
bool TSourceAssist::CompletionVisible() const { return popup_->isVisible() || (!items_.empty() && !popup_->isHidden()); }

QString TSourceAssist::CompletionHint(int Row) const
{
    const QListWidgetItem* item = popup_->item(Row);
    return item ? item->toolTip() : QString();
}

std::vector<std::string> TSourceAssist::CompletionLabels() const
{
    std::vector<std::string> l;
    for (const CompletionItem& it : items_)
        l.push_back(it.Label);
    return l;
}

bool TSourceAssist::AcceptCompletion()
{
    const int row = popup_->currentRow();
    if (items_.empty() || row < 0 || row >= static_cast<int>(items_.size()))
        return false;
    // The item and the range are copied because CloseCompletion clears items_.
    const CompletionItem it = items_[static_cast<size_t>(row)];
    const Range r = replace_;
    CloseCompletion();
    TEditEngine& e = view_->Engine();
    // On a read-only engine the list closes without any edit, and the key still counts as taken.
    if (e.ReadOnly)
        return true;
    // The typed part is selected so that the insert replaces it. An empty range inserts at the
    // caret.
    if (r.End.Column > r.Start.Column)
        e.Select(TPoint{r.Start.Column, r.Start.Line}, TPoint{r.End.Column, r.End.Line});
    e.InsertString(it.Insert);
    // Selects part of the inserted text, measured from the range start. Start column 4,
    // SelectStart 6 and SelectLength 3 select columns 10 to 13.
    if (it.SelectLength > 0)
        e.Select(TPoint{r.Start.Column + it.SelectStart, r.Start.Line},
                 TPoint{r.Start.Column + it.SelectStart + it.SelectLength, r.Start.Line});
    // The engine was changed outside the view's own key handling, so the view re-reads it.
    view_->Refresh();
    refreshSignature();
    return true;
}

// Parameters are (start, length) spans of Label, in order. The text between them is escaped and
// the active one is made bold. For "F(a, b)" with spans {2,1},{5,1} and Active 1, the result is
// "F(" + "a" + ", " + "<b>b</b>" + ")".
void TSourceAssist::refreshSignature()
{
    const std::optional<SignatureHelp> h = SignatureAt(analysis_.get(), *lines_, caret());
    if (!h) {
        signature_->hide();
        signatureText_.clear();
        return;
    }
    QString t;
    std::int32_t at = 0;
    for (size_t k = 0; k < h->Parameters.size(); ++k) {
        const auto [start, length] = h->Parameters[k];
        t += escaped(std::string_view(h->Label).substr(static_cast<size_t>(at), static_cast<size_t>(start - at)));
        const QString arg = escaped(std::string_view(h->Label).substr(static_cast<size_t>(start), static_cast<size_t>(length)));
        t += static_cast<int>(k) == h->Active ? "<b>" + arg + "</b>" : arg;
        at = start + length;
    }
    t += escaped(std::string_view(h->Label).substr(static_cast<size_t>(std::min<std::int32_t>(at, static_cast<std::int32_t>(h->Label.size())))));
    signatureText_ = t;
    signature_->setText(t);
    signature_->adjustSize();
    placePopup(signature_, true);
    signature_->show();
    signature_->raise();
}

// Judged by the stored text, not by the widget's visibility.
bool TSourceAssist::SignatureVisible() const { return !signatureText_.isEmpty(); }
QString TSourceAssist::SignatureText() const { return signatureText_; }

// Called before the view handles a key. Ctrl+Space always opens the list. While the list is open,
// arrows and page keys (9 rows) move the selection. Enter and Tab accept; they return false when
// no row is valid, so the view gets the key. Other keys return false, so typing reaches the view
// and afterKey refreshes the list.
bool TSourceAssist::keyDown(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int key = e->key();
    if (ctrl && key == Qt::Key_Space) {
        OpenCompletion();
        return true;
    }
    if (!popup_->isHidden()) {
        const int n = popup_->count();
        int row = popup_->currentRow();
        switch (key) {
        case Qt::Key_Up: row = std::max(0, row - 1); break;
        case Qt::Key_Down: row = std::min(n - 1, row + 1); break;
        case Qt::Key_PageUp: row = std::max(0, row - 9); break;
        case Qt::Key_PageDown: row = std::min(n - 1, row + 9); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab: return AcceptCompletion();
        case Qt::Key_Escape: CloseCompletion(); return true;
        default: return false;
        }
        popup_->setCurrentRow(row);
        return true;
    }
    if (key == Qt::Key_Escape && !signature_->isHidden()) {
        signature_->hide();
        signatureText_.clear();
        return true;
    }
    return false;
}

void TSourceAssist::afterKey(QKeyEvent* e)
{
    const QString t = e->text();
    // Only printable text typed without Ctrl or Alt counts as typing. Backspace and moves still
    // refresh an open list.
    const bool typed = !t.isEmpty() && t[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!popup_->isHidden()) {
        if (typed && !isNameChar(t[0].toLatin1()))
            CloseCompletion();
        else
            refreshCompletion(false);
    } else if (typed) {
        // three letters of a name, or a "." after one: offer the names
        const TPoint p = view_->Engine().Position();
        const std::string& line = view_->Engine().Buffer().Line(p.Y);
        // Scans back from the caret over name characters, including the '.' just typed.
        int b = p.X;
        while (b > 0 && isNameChar(static_cast<unsigned char>(line[static_cast<size_t>(b - 1)])))
            --b;
        const int len = p.X - b;
        const char last = t[0].toLatin1();
        const unsigned char first = len > 0 ? static_cast<unsigned char>(line[static_cast<size_t>(b)]) : 0;
        // names only: a lowercase word is a reserved word (listed by Ctrl+Space)
        if (len >= 3 && isNameChar(static_cast<unsigned char>(last)) && (std::isupper(first) || first == '_'))
            refreshCompletion(false);
        else if (last == '.' && len >= 2 && std::isupper(static_cast<unsigned char>(line[static_cast<size_t>(b)])))
            refreshCompletion(true);
    }
    // The signature tip follows the caret after every key the view handled.
    refreshSignature();
}

void TSourceAssist::focusLost()
{
    CloseCompletion();
    signature_->hide();
    signatureText_.clear();
}

bool TSourceAssist::eventFilter(QObject* watched, QEvent* event)
{
    // view_ is checked because after viewGone the view must not be reached.
    if (view_ && watched == viewport_ && event->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(event);
        const TPoint p = view_->ScreenToBufferPos(h->pos().x(), h->pos().y());
        const std::string msg = MessageAt(p);
        if (!msg.empty()) {
            // the hint goes when the pointer leaves the line
            const int row = (p.Y - view_->Engine().TopRow) * view_->CellHeight();
            QToolTip::showText(h->globalPos(), QString::fromStdString(cp437ToUtf8(msg)), view_->viewport(),
                               QRect(0, row, view_->viewport()->width(), view_->CellHeight()));
            return true;
        }
        // Over a point with no mark, any tip shown is hidden and the event goes on to the default
        // handling.
        QToolTip::hideText();
    }
    return QObject::eventFilter(watched, event);
}

void ApplySyntaxSettings(const IniFile& ini, TSourceAssist& assist)
{
    assist.SetColouring(ini.readBool("Screen", "SyntaxColouring", true));
    assist.SetCheckWhileTyping(ini.readBool("Screen", "CheckWhileTyping", true));
    TSyntaxColors c = DefaultSyntaxColors();
    for (int k = 0; k < TokenClassCount; ++k) {
        const long long v = ini.readInteger("Screen", SyntaxColorKey(static_cast<TokenClass>(k)), c[static_cast<size_t>(k)]);
        // Values outside 0 to 0xFFFFFF keep the default colour; -1, for example, does.
        if (v >= 0 && v <= 0xFFFFFF)
            c[static_cast<size_t>(k)] = static_cast<std::uint32_t>(v);
    }
    assist.SetColors(c);
}

} // namespace atov
