#pragma once
// TScrollEditor: the text view. A custom-drawn widget over TEditEngine with
// fixed-pitch cells, caret, selection, control characters, shadow line,
// highlighted row and row-mark overlay; mouse selection, drag and drop
// between views, wheel scrolling and Ctrl+wheel zoom.
#include "ide/editor/EditEngine.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <cstdint>
#include <functional>
#include <vector>

class QMenu;
class QPainter;

namespace atov {

class IniFile;

// What an owner adds to a view (the language assist: colours by token,
// wavy underlines, keys for a completion list). Without one the view draws
// all text in one colour.
class TTextDecorator {
public:
    // A run of a line's characters (buffer indexes) and its colour (0x00BBGGRR).
    struct Span {
        std::int32_t Start = 0;
        std::int32_t Length = 0;
        std::uint32_t Color = 0;
    };
    virtual ~TTextDecorator() = default;
    // After every command that changed the text, the caret or the selection.
    virtual void changed() {}
    // Before each paint.
    virtual void beforePaint() {}
    // The colours of line y: spans in order, not overlapping; characters of
    // no span, selected text and control characters keep the view's colours.
    virtual void colours(int /*y*/, std::vector<Span>& /*out*/) {}
    // Wavy underlines of line y.
    virtual void underlines(int /*y*/, std::vector<Span>& /*out*/) {}
    // Called first for every key-down; true when the key was taken.
    virtual bool keyDown(QKeyEvent* /*e*/) { return false; }
    // After a key-down the view handled.
    virtual void afterKey(QKeyEvent* /*e*/) {}
    virtual void focusLost() {}
    // The view is being destroyed: nothing more is called, and the view is
    // not to be used any more.
    virtual void viewGone() {}
};

// Colours are kept in the settings files' layout (0x00BBGGRR).
QColor colorFromRef(std::uint32_t ref);
std::uint32_t refFromColor(const QColor& c);
// Whether every character of `f` advances the same width.
bool IsFixedPitch(const QFont& f);

class TScrollEditor : public QAbstractScrollArea {
public:
    explicit TScrollEditor(QWidget* parent = nullptr);
    ~TScrollEditor() override;

    TEditEngine& Engine() { return engine_; }
    const TEditEngine& Engine() const { return engine_; }

    // ---- appearance (colours in 0x00BBGGRR)
    std::uint32_t Color = 0xFFFFFF;
    std::uint32_t FontColor = 0x000000;
    std::uint32_t ControlColor = 0x0000FF;
    std::uint32_t HighlightColor = 0x800000;
    std::uint32_t NonDeleteColor = 0x000000;
    std::uint32_t ShadowColor = 0xFAF0E6; // RGB(230, 240, 250)
    bool ShadowLine = false;
    int CursorWidth = 3;
    int GutterSize = 5;
    bool StandAlone = false; // handle keys itself
    // "FixedSys" (or any missing face) falls back to the system's fixed-pitch font.
    void SetEditorFont(const QString& family, int pointSize, int style = 0);
    QFont EditorFont() const { return baseFont_; }
    void SetScale(double f);
    void SetScrollBars(bool horizontal, bool vertical);

    // ---- hooks
    std::function<void()> OnChange;            // after every command that changes text, caret or selection
    std::function<void(double)> OnScaleChange;
    std::function<void()> OnFocus;
    std::function<void()> OnUnFocus;
    // Called after the text and the row marks are painted (the caret comes last),
    // with the view's painter, so that owners can draw over the text.
    std::function<void(QPainter&)> OnPaint;
    // Called first for every key-down; return true when the key was taken.
    std::function<bool(QKeyEvent*)> OnEditKeyDown;
    // Called for every typed character code before the key map; true when taken.
    std::function<bool(std::uint8_t, QKeyEvent*)> OnEditKeyPress;
    // Mouse hooks for owners (breakpoint gutters, hints): called first with the
    // buffer position under the pointer; return true to take the event.
    std::function<bool(QMouseEvent*, TPoint)> OnMouseDown;
    std::function<void(QMouseEvent*, TPoint)> OnMouseMove;
    std::function<void(QMouseEvent*, TPoint)> OnMouseUp;
    QMenu* PopupMenu = nullptr; // the context menu, when set
    // Colours, underlines and keys of an owner (not owned); none by default.
    TTextDecorator* Decorator = nullptr;
    // Keys an owner handles itself before the key map (typed control codes).
    std::function<bool(std::uint8_t, const QKeyEvent*)> OwnerTakesKey;
    // Whether the view handles this key itself rather than leaving it to a
    // shortcut of the window: keys its control-key set takes, and the
    // clipboard keys Shift+Delete, Ctrl+Insert and Shift+Insert.
    bool TakesKey(const QKeyEvent* k) const;

    // ---- geometry
    int CellWidth() const { return cellW_; }
    int CellHeight() const { return cellH_; }
    TPoint ScreenToBufferPos(int x, int y) const; // viewport pixels -> buffer position (clamped)
    QPoint GetCursorPixelPos() const;             // the caret's top-left in viewport pixels

    // Paste, as a column block when Alt is held.
    void Paste();
    // Re-reads the engine state: scroll bars and repaint.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* e) override;

private:
    void keyDown(QKeyEvent* e); // the view's own keys
    void engineChanged();
    void updateMetrics();
    void updateScrollBars();
    void startDrag();

    TEditEngine engine_;
    QFont baseFont_;
    QFont font_;
    int cellW_ = 8;
    int cellH_ = 16;
    int ascent_ = 12;
    bool syncing_ = false;
    bool pressInSelection_ = false;
    bool selecting_ = false;
    QPoint pressPos_;
    int lineSelectedBeforePress_ = -1;
    quint64 lastPressTime_ = 0;
    int wheelRest_ = 0; // wheel angle not yet turned into lines
};

// Applies the "Screen" section of the IDE settings file (colours, font, caret
// width, shadow line, tab width) to a view; missing keys give the defaults.
void ApplyEditorSettings(const IniFile& ini, TScrollEditor& view);

} // namespace atov
