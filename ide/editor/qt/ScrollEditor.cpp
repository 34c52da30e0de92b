/*
 * Implements TScrollEditor, a character-cell text view over a TEditEngine. The engine holds the
 * buffer, caret, selection and scroll origin (TopRow, LeftCol); the view turns Qt events into
 * engine calls and paints the engine's state. Every engine change returns through engine_.OnChange
 * to engineChanged, which notifies the Decorator, resyncs the scroll bars and repaints. Font and
 * scale changes go through updateMetrics, which recomputes the cell size and tells the engine how
 * many rows and columns fit. Keys are handled only when StandAlone is set, and the Decorator and
 * OnEditKeyDown are offered each key first. Colours are 24-bit integers with red in the low byte;
 * ApplyEditorSettings loads them and the font from the Screen section of a settings file.
 */
#include "ide/editor/qt/ScrollEditor.h"

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/UiServices.h"

#include <QApplication>
#include <utility>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace atov {

namespace {

// MIME type added to drags that start here; the dragged text itself travels as plain text.
const char* const kDragFormat = "application/x-atov-editor-text";

QColor contrastOf(const QColor& c)
{
    // Luma weights decide the text colour; e.g. QColor(0,0,128) gives 0.114*128/255 = 0.057, below
    // 0.5, so white text is chosen.
    double lum = (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()) / 255.0;
    return lum < 0.5 ? Qt::white : Qt::black;
}

QString glyph(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

} // namespace

QColor colorFromRef(std::uint32_t ref)
{
    // Red comes from bits 0..7, green from 8..15 and blue from 16..23; e.g. 0x800000 gives
    // QColor(0,0,128). Bits above 23 are ignored.
    return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF), static_cast<int>((ref >> 16) & 0xFF));
}

std::uint32_t refFromColor(const QColor& c)
{
    // Inverse of colorFromRef: QColor(0,0,128) gives 0x800000.
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

TScrollEditor::TScrollEditor(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport before drawing, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // With input methods off, text arrives in key events, which keyDown converts to code page 437
    // bytes.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    SetEditorFont(QStringLiteral("FixedSys"), 9);
    // Routes every engine change to the view; the destructor clears this before the view goes
    // away.
    engine_.OnChange = [this] { engineChanged(); };
    // One scroll-bar step is one row or one column, the engine's own units.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
}

TScrollEditor::~TScrollEditor()
{
    // Cleared first so no engine change reaches a view that is being destroyed. The decorator is
    // told and then dropped so it stops referring to this view.
    engine_.OnChange = nullptr;
    if (Decorator)
        Decorator->viewGone();
    Decorator = nullptr;
}

// Fixed pitch means W, i and . share one nonzero advance; a zero-width W counts as not fixed.
bool IsFixedPitch(const QFont& f)
{
    QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(QLatin1Char('W'));
    return w > 0 && fm.horizontalAdvance(QLatin1Char('i')) == w && fm.horizontalAdvance(QLatin1Char('.')) == w;
}

void TScrollEditor::SetEditorFont(const QString& family, int pointSize, int style)
{
    // A size of zero or below falls back to 9 points.
    const int size = pointSize > 0 ? pointSize : 9;
    // "FixedSys" and faces that are missing or not fixed-pitch fall back to a
    // fixed-pitch face of the system.
    QFont f(family, size);
    f.setStyleHint(QFont::TypeWriter);
    if (family.compare(QStringLiteral("FixedSys"), Qt::CaseInsensitive) == 0 || !IsFixedPitch(f)) {
        // Candidates are the system fixed font first, then common monospace families, and the
        // first that passes IsFixedPitch wins. If none passes, f keeps the requested face.
        QList<QFont> candidates{QFontDatabase::systemFont(QFontDatabase::FixedFont)};
        for (const char* name : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Noto Sans Mono", "Monospace"})
            candidates.append(QFont(QString::fromLatin1(name)));
        for (QFont c : candidates) {
            c.setPointSize(size);
            if (IsFixedPitch(c)) {
                f = c;
                break;
            }
        }
    }
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out; ApplyEditorSettings masks the
    // setting to these four bits.
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    // Kerning is off so no pair of letters shifts away from its cells.
    f.setKerning(false);
    baseFont_ = f;
    updateMetrics();
}

void TScrollEditor::SetScale(double f)
{
    // The scale is read back from the engine after setting it, and metrics and OnScaleChange
    // follow only when that value changed.
    double before = engine_.Scale();
    engine_.SetScale(f);
    if (engine_.Scale() != before) {
        updateMetrics();
        if (OnScaleChange)
            OnScaleChange(engine_.Scale());
    }
}

void TScrollEditor::SetScrollBars(bool horizontal, bool vertical)
{
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TScrollEditor::updateMetrics()
{
    font_ = baseFont_;
    font_.setPointSizeF(baseFont_.pointSizeF() * engine_.Scale());
    // Cells are whole pixels: the letter spacing makes runs of text advance
    // exactly one cell per character, as single characters are placed.
    const qreal advance = QFontMetricsF(font_).horizontalAdvance(QLatin1Char('W'));
    // Example: an advance of 7.6 gives cellW_ 8 and 0.4 pixels of added letter spacing. The -0.01
    // keeps an advance of 8.004 at 8 instead of 9.
    cellW_ = std::max(1, static_cast<int>(std::ceil(advance - 0.01)));
    font_.setLetterSpacing(QFont::AbsoluteSpacing, cellW_ - advance);
    QFontMetrics fm(font_);
    cellH_ = std::max(1, fm.height());
    ascent_ = fm.ascent();
    // Only rows that fit wholly count, and at least one column right of the gutter. E.g. a 400x300
    // viewport with 16-pixel rows, 8-pixel cells and GutterSize 16 gives 18 rows and 48 columns.
    engine_.SetViewSize(viewport()->height() / cellH_, std::max(1, (viewport()->width() - GutterSize) / cellW_));
    // Once the view is wide enough, a scroll made while it was narrow is undone.
    const TPoint c = engine_.Position();
    // The caret's visual column is tested: if it is visible with no horizontal scroll, the view
    // returns to column 0.
    if (engine_.LeftCol > 0 && engine_.VisualColumn(c.Y, c.X) < engine_.VisibleCols())
        engine_.LeftCol = 0;
    updateScrollBars();
    viewport()->update();
}

void TScrollEditor::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The viewport size changed, so the rows and columns that fit are recomputed.
    updateMetrics();
}

void TScrollEditor::Refresh()
{
    updateScrollBars();
    viewport()->update();
}

void TScrollEditor::engineChanged()
{
    if (Decorator)
        Decorator->changed();
    updateScrollBars();
    viewport()->update();
    if (OnChange)
        OnChange();
}

void TScrollEditor::updateScrollBars()
{
    // setValue below makes Qt call scrollContentsBy; syncing_ turns that call into a no-op so the
    // bars do not rewrite the engine's origin.
    syncing_ = true;
    const TEditBuffer& b = engine_.Buffer();
    QScrollBar* v = verticalScrollBar();
    // The range lets any line, down to the last, be the top row.
    v->setRange(0, std::max(0, b.Count() - 1));
    v->setPageStep(std::max(1, engine_.VisibleRows()));
    v->setValue(engine_.TopRow);
    int longest = 0;
    // Only the visible lines plus one are measured, so the horizontal range follows what is on
    // screen, not the longest line of the file.
    for (int y = engine_.TopRow; y < std::min(b.Count(), engine_.TopRow + engine_.VisibleRows() + 1); ++y)
        longest = std::max(longest, engine_.VisualColumn(y, b.LineLength(y)));
    // Keeps the current LeftCol inside the range even when the visible lines are short.
    longest = std::max(longest, engine_.LeftCol + engine_.VisibleCols() - 1);
    QScrollBar* h = horizontalScrollBar();
    // E.g. a longest line of 120 columns with 80 visible gives a range of 0..41.
    h->setRange(0, std::max(0, longest + 1 - engine_.VisibleCols()));
    h->setPageStep(std::max(1, engine_.VisibleCols()));
    h->setValue(engine_.LeftCol);
    syncing_ = false;
}

void TScrollEditor::scrollContentsBy(int, int)
{
    if (syncing_)
        return;
    // User scrolling: the bars set the engine's origin.
    engine_.TopRow = verticalScrollBar()->value();
    engine_.LeftCol = horizontalScrollBar()->value();
    viewport()->update();
}

TPoint TScrollEditor::ScreenToBufferPos(int x, int y) const
{
    const TEditBuffer& b = engine_.Buffer();
    // A y above the viewport maps to the row above TopRow; the row is then clamped into the
    // buffer.
    int row = engine_.TopRow + (y < 0 ? -1 : y / cellH_);
    row = std::clamp(row, 0, b.Count() - 1);
    // Half a cell is added so a click on a character's right half lands after it; e.g. cellW_ 8,
    // GutterSize 0, x 13 gives floor(17/8) = 2. BufferColumn maps the visual column back through
    // tabs.
    int visual = engine_.LeftCol + static_cast<int>(std::floor((x - GutterSize + cellW_ / 2.0) / cellW_));
    return {engine_.BufferColumn(row, std::max(0, visual)), row};
}

QPoint TScrollEditor::GetCursorPixelPos() const
{
    TPoint c = engine_.Position();
    // Top-left pixel of the caret cell; y is negative or past the viewport when the caret row is
    // scrolled out.
    return {GutterSize + (engine_.VisualColumn(c.Y, c.X) - engine_.LeftCol) * cellW_, (c.Y - engine_.TopRow) * cellH_};
}

void TScrollEditor::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setFont(font_);
    const QColor screen = colorFromRef(Color);
    const QColor text = colorFromRef(FontColor);
    const QColor control = colorFromRef(ControlColor);
    // Inverted control colour, the background of selected control characters.
    const QColor invControl = QColor(255 - control.red(), 255 - control.green(), 255 - control.blue());
    const QColor highlight = colorFromRef(HighlightColor);
    const QColor nonDelete = colorFromRef(NonDeleteColor);
    const QColor shadow = colorFromRef(ShadowColor);
    const int width = viewport()->width();
    p.fillRect(viewport()->rect(), screen);
    if (Decorator)
        Decorator->beforePaint();
    std::vector<TTextDecorator::Span> spans;

    const TEditBuffer& b = engine_.Buffer();
    const THighLight& sel = engine_.Marker();
    const TPoint caret = engine_.Position();
    // One extra row so a partly visible last row is painted.
    const int rows = viewport()->height() / cellH_ + 1;
    // A tab width of zero or below falls back to 8.
    const int tab = engine_.SpacesPerTab > 0 ? engine_.SpacesPerTab : 8;

    // Draws one glyph over span cells, skipping cells wholly outside the viewport; a blank fills
    // the background only.
    auto cell = [&](int col, int top, int span, const QColor& bg, const QColor& fg, const QString& g) {
        int x = GutterSize + (col - engine_.LeftCol) * cellW_;
        if (x + span * cellW_ < 0 || x > width)
            return;
        p.fillRect(x, top, span * cellW_, cellH_, bg);
        if (!g.isEmpty() && g != QLatin1String(" ")) {
            p.setPen(fg);
            p.drawText(x, top + ascent_, g);
        }
    };

    // Plain ASCII cells of one colour pair are drawn as one run of text.
    struct Run {
        int col = 0;
        QColor bg, fg;
        QString text;
        bool blankOnly = true;
    } run;
    // flush skips the fill when a run's background equals this row fill, which is already painted.
    QColor rowBg;
    // Draws the pending run and empties it. It is called before a run's colours change, before
    // each non-ASCII glyph and at each row end.
    auto flush = [&](int top) {
        if (run.text.isEmpty())
            return;
        const int x = GutterSize + (run.col - engine_.LeftCol) * cellW_;
        if (run.bg != rowBg)
            p.fillRect(x, top, static_cast<int>(run.text.size()) * cellW_, cellH_, run.bg);
        // A run holding only blanks needs no text drawn.
        if (!run.blankOnly) {
            p.setPen(run.fg);
            p.drawText(x, top + ascent_, run.text);
        }
        run.text.clear();
        run.blankOnly = true;
    };

    for (int r = 0; r < rows; ++r) {
        const int y = engine_.TopRow + r;
        if (y >= b.Count())
            break;
        const int top = r * cellH_;
        const bool hlRow = y == engine_.HighlightRow;
        const bool shadowRow = ShadowLine && y == caret.Y;
        // The highlighted row wins over the shadow line on the caret's row.
        rowBg = hlRow ? nonDelete : shadowRow ? shadow : screen;
        const QColor rowFg = hlRow ? contrastOf(nonDelete) : text;
        p.fillRect(0, top, width, cellH_, rowBg);

        const std::string& line = b.Line(y);
        // Tabs expand to tab stops only with UseTabStops and only on lines up to 2048 bytes;
        // otherwise a tab shows as a control cell.
        const bool expand = engine_.UseTabStops && line.size() <= 2048;
        spans.clear();
        // The highlighted row is drawn without colour spans.
        if (Decorator && !hlRow)
            Decorator->colours(y, spans);
        std::size_t spanAt = 0; // the first colour span not yet passed
        // Drawing stops a couple of columns past the right edge.
        const int lastCol = engine_.LeftCol + engine_.VisibleCols() + 2;
        int col = 0;
        for (int i = 0; i < static_cast<int>(line.size()); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[static_cast<std::size_t>(i)]);
            if (col > lastCol)
                break;
            int span = 1;
            char32_t g = 0;
            const bool selected = sel.Active && engine_.InSelection({i, y});
            QColor bg = rowBg, fg = rowFg;
            if (c == '\t' && expand) {
                // Width to the next stop; e.g. tab 8 at column 3 spans 5 cells.
                span = tab - col % tab;
                g = U' ';
                if (selected)
                    bg = sel.NonDelete ? nonDelete : highlight;
            } else if (hlRow) {
                g = cp437ToUnicode(c); // the highlighted row shows control characters as they are
            } else if (c < 32) {
                // A control character shows as the byte plus 64 on a control-coloured cell: byte 9
                // shows as I, byte 13 as M.
                g = static_cast<char32_t>(c + 64);
                if (selected) {
                    fg = Qt::black;
                    bg = invControl;
                } else {
                    fg = Qt::white;
                    bg = control;
                }
            } else {
                // With ShowAll, a space shows as code page 437 character 249.
                g = (c == ' ' && engine_.ShowAll) ? cp437ToUnicode(249) : cp437ToUnicode(c);
                if (selected) {
                    bg = sel.NonDelete ? nonDelete : highlight;
                    fg = contrastOf(bg);
                } else if (!spans.empty()) {
                    // spanAt only moves forward, so each row's spans must come sorted by Start and
                    // not overlapping for every character to find its colour.
                    while (spanAt < spans.size() && spans[spanAt].Start + spans[spanAt].Length <= i)
                        ++spanAt;
                    if (spanAt < spans.size() && spans[spanAt].Start <= i)
                        fg = colorFromRef(spans[spanAt].Color);
                }
            }
            if (col + span <= engine_.LeftCol) { // scrolled out to the left
                col += span;
                continue;
            }
            // ASCII glyphs are gathered into runs; any other glyph is drawn in its own cell
            // through glyph().
            const bool plain = g < 128;
            // A run breaks on a new background, or on a new text colour once it holds visible
            // text. Blanks join any run, since their foreground is never drawn.
            if (!plain || (!run.text.isEmpty() && (run.bg != bg || (g != U' ' && !run.blankOnly && run.fg != fg)))) {
                flush(top);
            }
            if (plain) {
                if (run.text.isEmpty()) {
                    run.col = col;
                    run.bg = bg;
                    run.fg = fg;
                }
                // The first visible character sets the run's text colour; leading blanks only set
                // its background.
                if (g != U' ' && run.blankOnly) {
                    run.fg = fg;
                    run.blankOnly = false;
                }
                // A tab adds span blanks, keeping one character per cell.
                run.text += QString(span, QChar(static_cast<char16_t>(g)));
            } else {
                cell(col, top, span, bg, fg, glyph(g));
            }
            col += span;
        }
        flush(top);
        // A selection running over a line end shows one cell of it.
        if (sel.Active && !sel.Column && engine_.HasSelection() && sel.Start() <= TPoint{static_cast<int>(line.size()), y} &&
            TPoint{static_cast<int>(line.size()), y} < sel.Finish() && y + 1 < b.Count())
            cell(col, top, 1, sel.NonDelete ? nonDelete : highlight, text, QString());
        // With ShowAll, each line end but the last shows an M control cell. It is drawn at the
        // same column as the selection cell above, so it covers that cell.
        if (engine_.ShowAll && y + 1 < b.Count())
            cell(col, top, 1, control, Qt::white, QStringLiteral("M"));
    }

    // Wavy underlines under the characters an owner names.
    if (Decorator) {
        for (int r = 0; r < rows; ++r) {
            const int y = engine_.TopRow + r;
            if (y >= b.Count())
                break;
            spans.clear();
            Decorator->underlines(y, spans);
            for (const TTextDecorator::Span& u : spans) {
                // Span offsets are byte indexes, so they pass through VisualColumn and tabs widen
                // the line. A Length of zero or less underlines one character.
                const int from = engine_.VisualColumn(y, u.Start) - engine_.LeftCol;
                const int to = engine_.VisualColumn(y, u.Start + std::max(1, u.Length)) - engine_.LeftCol;
                const int x0 = GutterSize + std::max(from, 0) * cellW_, x1 = GutterSize + std::max(to, 0) * cellW_;
                // Skipped when nothing is left after clipping at the left edge, or when it starts
                // past the right edge.
                if (x1 <= x0 || x0 > width)
                    continue;
                const int base = r * cellH_ + cellH_ - 2;
                QPolygon wave;
                for (int x = x0, k = 0; x <= x1; x += 2, ++k)
                    wave << QPoint(x, base + ((k & 1) ? -1 : 1));
                p.setPen(QPen(colorFromRef(u.Color), 1));
                p.drawPolyline(wave);
            }
        }
    }

    // Row marks: a rectangle across the row in each mark's colour, mixed with the text.
    if (!engine_.RowMarks.Empty()) {
        // Brightness is the mean of the screen colour's channels. Light screens use NOT source OR
        // destination, dark ones NOT source AND destination, so marks mix with the drawn text.
        const double intensity = (screen.redF() + screen.greenF() + screen.blueF()) / 3.0;
        p.setCompositionMode(intensity > 0.5 ? QPainter::RasterOp_NotSourceOrDestination
                                             : QPainter::RasterOp_NotSourceAndDestination);
        for (int r = 0; r < rows; ++r) {
            const int y = engine_.TopRow + r;
            if (y >= b.Count())
                break;
            std::uint32_t colour = 0;
            // Loops while IsMarkedLine reports another mark for the row, filling the row once per
            // reported colour; start carries its place between calls.
            for (int start = 0; engine_.RowMarks.IsMarkedLine(y, colour, start);)
                p.fillRect(0, r * cellH_, width, cellH_, colorFromRef(colour));
        }
        // Back to normal drawing before OnPaint and the caret.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    if (OnPaint) {
        // save and restore keep OnPaint's pen, font or mode changes from reaching the caret
        // drawing.
        p.save();
        OnPaint(p);
        p.restore();
    }

    // The caret is drawn only with focus and only when its row is on screen. Focus in and focus
    // out repaint, so it appears and disappears.
    if (hasFocus()) {
        QPoint c = GetCursorPixelPos();
        if (c.y() >= 0 && c.y() < viewport()->height())
            p.fillRect(c.x(), c.y(), std::max(1, CursorWidth), cellH_, text);
    }
}

// ---------------------------------------------------------------- keys

// The character code a control key types (Ctrl+letter 1..26, Ctrl+^ 30), or -1.
static int controlCode(const QKeyEvent* k)
{
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    const bool shift = k->modifiers() & Qt::ShiftModifier;
    const int key = k->key();
    if (!ctrl)
        return -1;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    // Ctrl+^ is code 30 whether the layout reports ^ or Shift+6.
    if (key == Qt::Key_AsciiCircum || (shift && key == Qt::Key_6))
        return 30;
    return -1;
}

bool TScrollEditor::TakesKey(const QKeyEvent* k) const
{
    // The keypad bit is ignored, so keypad Insert and Delete count too.
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    const int key = k->key();
    // Shift+Delete, Ctrl+Insert and Shift+Insert cut, copy and paste here.
    if ((key == Qt::Key_Delete && mods == Qt::ShiftModifier) ||
        (key == Qt::Key_Insert && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier)))
        return true;
    // From here only Ctrl or Ctrl+Shift chords qualify; Alt, or no Ctrl at all, leaves the key to
    // the window.
    if ((mods & ~Qt::ShiftModifier) != Qt::ControlModifier)
        return false;
    if (engine_.LiteralPending())
        return true; // the next key is typed literally, whatever it is
    // Ctrl+@ (or Ctrl+Shift+2) types a null character.
    if (key == Qt::Key_At || ((mods & Qt::ShiftModifier) && key == Qt::Key_2))
        return true;
    const int code = controlCode(k);
    if (code < 0)
        return false;
    if (OwnerTakesKey && OwnerTakesKey(static_cast<std::uint8_t>(code), k))
        return true;
    // A control code is the view's when the current key mapping gives it any command other than
    // plain insertion.
    return MapKey(engine_.KeyMapping, static_cast<std::uint8_t>(code), mods & Qt::ShiftModifier) != ecInsert;
}

bool TScrollEditor::event(QEvent* e)
{
    // Qt sends ShortcutOverride before firing window shortcuts; accepting it delivers the key to
    // keyPressEvent instead.
    if (e->type() == QEvent::ShortcutOverride && StandAlone) {
        // Keys the control-key set takes are the view's; any other key that
        // names a window command does that command.
        if (TakesKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool TScrollEditor::focusNextPrevChild(bool next)
{
    if (StandAlone)
        return false; // Tab is a character here
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TScrollEditor::keyPressEvent(QKeyEvent* e)
{
    // Not stand-alone: keys go to the scroll area unchanged.
    if (!StandAlone) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // The Decorator goes first, then OnEditKeyDown; either can consume the key and so skip both
    // keyDown and afterKey.
    if (Decorator && Decorator->keyDown(e))
        return;
    if (OnEditKeyDown && OnEditKeyDown(e))
        return;
    keyDown(e);
    if (Decorator)
        Decorator->afterKey(e);
}

void TScrollEditor::keyDown(QKeyEvent* e)
{
    const auto mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const int key = e->key();

    // Shift+Delete with no other modifier cuts.
    if (key == Qt::Key_Delete && shift && !ctrl && !alt) {
        engine_.CutToClipboard();
        return;
    }
    // Exactly one of Ctrl and Shift: Ctrl+Insert copies, Shift+Insert pastes, and
    // Ctrl+Shift+Insert falls through to ekInsert.
    if (key == Qt::Key_Insert && !alt && (ctrl != shift)) {
        if (ctrl)
            engine_.CopyToClipBoard();
        else
            Paste();
        return;
    }
    switch (key) {
    case Qt::Key_Left: engine_.KeyDown(ekLeft, shift); return;
    case Qt::Key_Right: engine_.KeyDown(ekRight, shift); return;
    case Qt::Key_Up: engine_.KeyDown(ekUp, shift); return;
    case Qt::Key_Down: engine_.KeyDown(ekDown, shift); return;
    case Qt::Key_PageUp: engine_.KeyDown(ekPageUp, shift); return;
    case Qt::Key_PageDown: engine_.KeyDown(ekPageDown, shift); return;
    case Qt::Key_Home: engine_.KeyDown(ctrl ? ekTextStart : ekHome, shift); return;
    case Qt::Key_End: engine_.KeyDown(ctrl ? ekTextEnd : ekEnd, shift); return;
    case Qt::Key_Insert: engine_.KeyDown(ekInsert, shift); return;
    case Qt::Key_Delete: engine_.KeyDown(ekDelete, shift); return;
    case Qt::Key_F9:
        if (ctrl) {
            engine_.KeyDown(ekWordSearchBack);
            return;
        }
        break;
    case Qt::Key_F10:
        if (ctrl) {
            engine_.KeyDown(ekWordSearchForward);
            return;
        }
        break;
    default: break;
    }
    // The null character goes to OnEditKeyPress as 0 first; the engine inserts it only if that
    // handler does not take it.
    if (ctrl && (key == Qt::Key_At || (shift && key == Qt::Key_2))) {
        if (!(OnEditKeyPress && OnEditKeyPress(0, e)))
            engine_.KeyDown(ekNullChar);
        return;
    }

    int code = -1;
    // Ctrl+letter gives codes 1..26 (Ctrl+C is 3), Ctrl+] 29, Ctrl+^ 30 and Ctrl+_ 31. Return,
    // Backspace, Tab and Escape give their ASCII codes.
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z)
        code = key - Qt::Key_A + 1;
    else if (ctrl && (key == Qt::Key_AsciiCircum || (shift && key == Qt::Key_6)))
        code = 30;
    else if (ctrl && key == Qt::Key_BracketRight)
        code = 29;
    else if (ctrl && (key == Qt::Key_Underscore || (shift && key == Qt::Key_Minus)))
        code = 31;
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        code = 13;
    else if (key == Qt::Key_Backspace)
        code = 8;
    else if (key == Qt::Key_Tab)
        code = 9;
    else if (key == Qt::Key_Escape)
        code = 27;
    if (code >= 0) {
        if (OnEditKeyPress && OnEditKeyPress(static_cast<std::uint8_t>(code), e))
            return;
        // Alt with the key mapped to paste uses the Alt paste. The exception is a pending literal
        // key, which takes the code as text.
        if (!engine_.LiteralPending() && alt && MapKey(engine_.KeyMapping, static_cast<std::uint8_t>(code), shift) == ecPaste)
            engine_.PasteFromClipboard(true);
        else
            engine_.KeyPress(static_cast<std::uint8_t>(code), shift);
        return;
    }
    const QString t = e->text();
    // Alt with a character key is a command key (menus), never typing.
    if (t.isEmpty() || ctrl || alt) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // Typed text is converted to code page 437 and fed in byte by byte; OnEditKeyPress may swallow
    // each byte on its own.
    for (char byte : utf8ToCp437(t.toStdString())) {
        const auto b = static_cast<std::uint8_t>(byte);
        if (OnEditKeyPress && OnEditKeyPress(b, e))
            continue;
        engine_.KeyPress(b, shift);
    }
}

void TScrollEditor::Paste()
{
    // Alt held at the moment of pasting selects the engine's Alt paste, the same flag keyDown
    // passes.
    engine_.PasteFromClipboard(QApplication::keyboardModifiers() & Qt::AltModifier);
}

// ---------------------------------------------------------------- mouse

void TScrollEditor::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    const TPoint p = ScreenToBufferPos(pos.x(), pos.y());
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    pressInSelection_ = false;
    // A double click on a wholly selected line selects its paragraph. Its
    // two presses clear the selection first, so the line selected before the
    // first press is remembered through the second.
    int selectedLine = -1;
    if (engine_.HasSelection() && !engine_.Marker().Column) {
        const TPoint a = engine_.Marker().Start(), b = engine_.Marker().Finish();
        if (a.Y == b.Y && a.X == 0 && b.X == engine_.Buffer().LineLength(a.Y))
            selectedLine = a.Y;
    }
    // A press within the double-click interval of the previous one is the second press. It keeps
    // the remembered line unless this press itself sees a wholly selected line.
    const bool secondPress = e->timestamp() - lastPressTime_ <= static_cast<quint64>(QApplication::doubleClickInterval());
    if (!secondPress || selectedLine >= 0)
        lineSelectedBeforePress_ = selectedLine;
    lastPressTime_ = e->timestamp();
    // Runs after the line bookkeeping, so a press it consumes still counts for double-click
    // detection.
    if (OnMouseDown && OnMouseDown(e, p))
        return;
    if (e->button() == Qt::LeftButton) {
        // A plain left press inside a stream selection may start a drag, so the caret stays put; a
        // release without dragging places it there.
        if (!shift && engine_.HasSelection() && !engine_.Marker().Column && engine_.InSelection(p)) {
            pressInSelection_ = true;
            pressPos_ = pos;
            return;
        }
        engine_.ClickAt(p, shift);
        selecting_ = true;
    } else if (e->button() == Qt::RightButton) {
        // A right press outside the selection moves the caret so the menu acts at the click point;
        // a press inside keeps the selection.
        if (!engine_.InSelection(p))
            engine_.ClickAt(p, false);
    }
}

void TScrollEditor::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(e, ScreenToBufferPos(pos.x(), pos.y()));
    if (pressInSelection_ && (e->buttons() & Qt::LeftButton)) {
        // The drag starts once the pointer has moved startDragDistance (Manhattan) from the press.
        if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            pressInSelection_ = false;
            startDrag();
        }
        return;
    }
    if (selecting_ && (e->buttons() & Qt::LeftButton))
        engine_.DragTo(ScreenToBufferPos(pos.x(), pos.y()));
}

void TScrollEditor::mouseReleaseEvent(QMouseEvent* e)
{
    if (OnMouseUp) {
        const QPoint at = e->position().toPoint();
        OnMouseUp(e, ScreenToBufferPos(at.x(), at.y()));
    }
    if (pressInSelection_ && e->button() == Qt::LeftButton) {
        const QPoint pos = e->position().toPoint();
        engine_.ClickAt(ScreenToBufferPos(pos.x(), pos.y()), false);
    }
    pressInSelection_ = false;
    selecting_ = false;
}

void TScrollEditor::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const TPoint p = ScreenToBufferPos(pos.x(), pos.y());
    if (e->button() != Qt::LeftButton)
        return;
    // In the gutter: the line, and when it is already selected, its paragraph.
    // In the text: the word, or the paragraph of a line that is wholly selected.
    const int selectedLine = std::exchange(lineSelectedBeforePress_, -1);
    if (selectedLine >= 0 && selectedLine == p.Y) {
        const int len = engine_.Buffer().LineLength(p.Y);
        // Reselects the line that the two presses cleared, so SelectLineOrParagraph sees it
        // selected and takes the paragraph.
        engine_.Select(TPoint{0, p.Y}, TPoint{len, p.Y});
        engine_.SelectLineOrParagraph(p.Y);
    } else if (pos.x() < GutterSize) {
        engine_.SelectLineOrParagraph(p.Y);
    } else {
        engine_.MarkNearestWord(p);
    }
    selecting_ = false;
}

void TScrollEditor::wheelEvent(QWheelEvent* e)
{
    // Fine-grained wheels and touchpads send parts of a notch: they add up.
    wheelRest_ += e->angleDelta().y();
    // One notch is 120 units; e.g. deltas of 40, 40 and 50 give no notch, no notch, then one notch
    // with 10 kept. Division truncates toward zero, so negative remainders carry too.
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    if (notches == 0) {
        e->accept();
        return;
    }
    if (e->modifiers() & Qt::ControlModifier)
        SetScale(std::round((engine_.Scale() + 0.1 * notches) * 10.0) / 10.0);
    else
        engine_.ScrollBy(-notches);
    e->accept();
}

void TScrollEditor::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
    if (OnFocus)
        OnFocus();
}

void TScrollEditor::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
    if (Decorator)
        Decorator->focusLost();
    if (OnUnFocus)
        OnUnFocus();
}

void TScrollEditor::contextMenuEvent(QContextMenuEvent* e)
{
    if (PopupMenu)
        PopupMenu->exec(e->globalPos());
}

// ---------------------------------------------------------------- drag and drop

void TScrollEditor::startDrag()
{
    auto* data = new QMimeData;
    // The highlighted lines are joined with \n and converted from code page 437 to UTF-8, so other
    // programs receive readable text.
    data->setText(QString::fromStdString(cp437ToUtf8(JoinLines(engine_.HighlightedLines(), "\n"))));
    // Marks the drag as coming from an editor view.
    data->setData(QString::fromLatin1(kDragFormat), QByteArray("1"));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec blocks until the drop ends. Any removal of the source text is done at the drop through
    // DragBetween, not here.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void TScrollEditor::dragEnterEvent(QDragEnterEvent* e)
{
    // A read-only view refuses drops, and so does a drag without plain text.
    if (engine_.ReadOnly || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void TScrollEditor::dragMoveEvent(QDragMoveEvent* e)
{
    if (engine_.ReadOnly) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void TScrollEditor::dropEvent(QDropEvent* e)
{
    if (engine_.ReadOnly) {
        e->ignore();
        return;
    }
    const QPoint pos = e->position().toPoint();
    const TPoint p = ScreenToBufferPos(pos.x(), pos.y());
    const bool copy = e->modifiers() & Qt::ControlModifier;
    // A drag from any TScrollEditor, this one included, moves or copies through both engines, and
    // Ctrl held copies. Text from any other source is converted from UTF-8 to code page 437 and
    // dropped.
    auto* source = dynamic_cast<TScrollEditor*>(e->source());
    bool done;
    if (source)
        done = TEditEngine::DragBetween(source->engine_, engine_, p, copy);
    else
        done = engine_.DropText(p, utf8ToCp437(e->mimeData()->text().toStdString()));
    if (done) {
        // The text has been moved here already: the source has nothing more to do.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        setFocus(Qt::MouseFocusReason);
    } else {
        e->ignore();
    }
}

// Reads the Screen section; a missing key takes the default given here.
void ApplyEditorSettings(const IniFile& ini, TScrollEditor& view)
{
    auto colour = [&](const char* key, std::uint32_t def) {
        // Masked to 24 bits in the colorFromRef layout; e.g. the highlight default 0x800000 is
        // blue 128.
        return static_cast<std::uint32_t>(ini.readInteger("Screen", key, def)) & 0xFFFFFFu;
    };
    view.FontColor = colour("FontColor", 0x000000);
    view.Color = colour("ScreenColor", 0xFFFFFF);
    view.HighlightColor = colour("HiLiteColor", 0x800000);
    view.ControlColor = colour("ControlColor", 0x0000FF);
    view.ShadowColor = colour("ShadowColor", 0xFAF0E6);
    view.NonDeleteColor = colour("NonDeleteColor", 0x000000);
    // Clamped ranges: font size 1..200 points, cursor width 1..20 pixels, tab width 1..64 columns.
    const int size = static_cast<int>(std::clamp<long long>(ini.readInteger("Screen", "FontSize", 9), 1, 200));
    const int style = static_cast<int>(ini.readInteger("Screen", "FontStyle", 0) & 15);
    view.SetEditorFont(QString::fromStdString(ini.readString("Screen", "FontName", "FixedSys")), size, style);
    view.CursorWidth = static_cast<int>(std::clamp<long long>(ini.readInteger("Screen", "CursorWidth", 3), 1, 20));
    view.ShadowLine = ini.readBool("Screen", "ShadowLine", true);
    view.Engine().SpacesPerTab =
        static_cast<int>(std::clamp<long long>(ini.readInteger("Screen", "SpacesPerTab", 8), 1, 64));
    // SetEditorFont has already updated the metrics; Refresh resyncs the scroll bars and repaints
    // with the new colours.
    view.Refresh();
}

} // namespace atov
