// Used while the console widget is not part of the build.
#include "ide/main/qt/ConsoleHost.h"

#include <QLabel>
#include <memory>

namespace atov::ide {

namespace {
// Host that shows a fixed message on a black label. model() is null and text and screenshot come
// back empty, so callers that need a console skip their work.
class PlaceholderConsole : public ConsoleHost {
public:
    PlaceholderConsole()
    {
        label_ = new QLabel("The console is not available in this build.");
        label_->setAlignment(Qt::AlignCenter);
        label_->setStyleSheet("background: black; color: #aaaaaa;");
        // Strong focus lets takeFocus and clicks give the label keyboard focus.
        label_->setFocusPolicy(Qt::StrongFocus);
    }
    QWidget* widget() override { return label_; }
    TConsoleWindow* model() override { return nullptr; }
    void initVideo() override {}
    void clearScreen() override {}
    void setRefresh(bool) override {}
    void repaintNow() override { label_->repaint(); }
    std::string text() const override { return {}; }
    PixelBuffer screenShot() const override { return {}; }
    // The copied image is a grab of the label as it is drawn.
    QImage image() const override { return label_->grab().toImage(); }
    void injectKey(std::uint8_t) override {}
    double scale() const override { return scale_; }
    void setScale(double f) override
    {
        // The scale is only stored, but OnScaleChange still fires, so the page's zoom caption
        // follows the zoom buttons.
        scale_ = f;
        if (OnScaleChange)
            OnScaleChange();
    }
    void takeFocus() override { label_->setFocus(); }

private:
    QLabel* label_;
    double scale_ = 1.0;
};
} // namespace

std::unique_ptr<ConsoleHost> createConsoleHost() { return std::make_unique<PlaceholderConsole>(); }

} // namespace atov::ide
