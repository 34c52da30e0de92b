#pragma once
// The Console page: the screen programs run on under the run bar, the status
// strip (mouse, colour, character position) and the zoom of the screen, and
// the Console menu's copy and save commands.
#include <QObject>

class QLabel;
class QPushButton;
class QWidget;

namespace atov::ide {

struct IdeContext;

class ConsolePageController : public QObject {
public:
    explicit ConsolePageController(IdeContext& context);

    // The page: run bar, screen, status strip.
    QWidget* page() const { return page_; }

    void ZoomInClick();
    void ZoomOutClick();
    void ResetZoomClick();
    void copyText();
    void copyImage();
    void saveImage();

    QLabel *MouseDis = nullptr, *VirtualMouseDis = nullptr, *ColorDis = nullptr, *CharPosDis = nullptr;
    QLabel* ZoomPanel = nullptr;
    QPushButton *ResetZoomBtn = nullptr, *ZoomOutBtn = nullptr, *ZoomInBtn = nullptr;

private:
    void updateZoomCaption();
    IdeContext& ctx_;
    QWidget* page_ = nullptr;
};

} // namespace atov::ide
