#pragma once
// The console widget: paints a TConsoleWindow's screen scaled (pixel-exact at
// whole factors, area-averaged at others, with the display aspect ratio)
// inside a border, scrolls when it
// does not fit, blinks the text cursor as an overlay and feeds keys and mouse
// into the model.
#include "console/ConsoleWindow.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QTimer>

namespace atov {

class ConsoleWidget : public QAbstractScrollArea, public TConsoleView {
    Q_OBJECT
public:
    explicit ConsoleWidget(TConsoleWindow& console, QWidget* parent = nullptr);
    ~ConsoleWidget() override;

    TConsoleWindow& Console() { return console_; }
    // The 33 ms refresh timer the host enables while a program runs: each
    // tick repaints what changed since the last paint (and nothing when
    // nothing did). While it is off a change repaints the whole view as
    // soon as the event loop runs.
    QTimer* RefreshTimer() { return &refreshTimer_; }
    // Size that shows the whole screen with its border and no scroll bars.
    QSize sizeHint() const override;
    // The painted screen area (border excluded) in viewport coordinates.
    QRect ScreenRect() const;
    // The picture as shown (scaled, cursor included), for tests and tools.
    QImage RenderScreen() const;
    int PaintCount() const { return paintCount_; }
    // The part of the viewport the last paint covered.
    QRect LastPaintRect() const { return lastPaintRect_; }
    // Where the screen pixels of `r` are shown in the viewport, with the
    // neighbours a smooth scaling mixes in (empty when out of view).
    QRect ViewRectOf(const TPixelRect& r) const;

    // TConsoleView
    void Repaint() override;
    void LayoutChanged() override;
    void SetUpdatesLocked(bool locked) override;
    void TakeFocus() override;
    void SetClipboardText(const std::string& utf8) override;
    void ConsoleDestroyed() override;

signals:
    // Mouse moved; position in screen-bitmap pixels.
    void MouseMovedOnScreen(int x, int y);
    void HorzScrolling(int position);
    void VertScrolling(int position);
    void HorzScroll(int position);  // the scroll ended
    void VertScroll(int position);
    // A key reached the model (after translation).
    void KeyDown(int rawScanCode, int virtualKey);
    void KeyTyped(int character);
    // The wheel turned over the screen (angle in eighths of a degree).
    void MouseWheel(int angleDelta, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void UpdateScrollBars();
    // Paints the part of the screen shown at `target` that lies in `exposed`.
    void PaintScreen(QPainter& p, const QRect& target, const QRect& exposed) const;
    // Asks for a paint of what changed on the screen since the last one.
    void RefreshDirty();
    QPoint ToScreenDisplay(const QPoint& viewportPos) const;
    void DeliverKey(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode, const QString& text, bool repeat);

    TConsoleWindow& console_;
    // Held keys repeat at the console's own rate (TConsoleWindow's keyboard
    // parameters); the desktop's repeats are ignored.
    QTimer repeatTimer_;
    struct HeldKey {
        int key = 0;
        Qt::KeyboardModifiers mods;
        quint32 nativeScanCode = 0;
        QString text;
    } held_;
    QTimer cursorTimer_;
    QTimer refreshTimer_;
    int paintCount_ = 0;
    QRect lastPaintRect_;
    bool locked_ = false;
    bool alive_ = true;  // the model exists (it may die before the widget)
};

} // namespace atov
