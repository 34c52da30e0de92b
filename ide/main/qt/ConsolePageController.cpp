/*
 * Builds the Console page from the shared IdeContext: the build controller's run bar on top, the
 * console widget centred below it, and a status strip with mouse, colour and character readouts
 * and zoom controls. The constructor wires the console host's callbacks. Mouse moves update the
 * readouts, Ctrl+wheel and the zoom buttons rescale, and Ctrl+C goes to the build controller. Each
 * scale change here ends with updateZoomCaption, so the zoom label follows the host's scale. The
 * copy and save commands read the host's text, image and screenshot.
 */
#include "ide/main/qt/ConsolePageController.h"

#include "console/ConsoleWindow.h"
#include "console/qt/ImageFileDialogs.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/BuildRunController.h"
#include "ide/main/qt/CommandRegistry.h"
#include "ide/main/qt/ConsoleHost.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/PanelWidgets.h"
#include "platform/UiServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace atov::ide {

ConsolePageController::ConsolePageController(IdeContext& context) : QObject(context.window), ctx_(context)
{
    // Registers itself first; the console, build controller and command registry in the context
    // are used below and must already exist.
    ctx_.consoleCtl = this;
    ConsoleHost& console = *ctx_.console;
    page_ = new QWidget;
    auto* conLay = new QVBoxLayout(page_);
    conLay->setContentsMargins(0, 0, 0, 0);
    conLay->setSpacing(0);
    conLay->addWidget(ctx_.build->runBar());
    // The screen keeps its own size, centred in a larger page; a smaller
    // page scrolls it.
    console.widget()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    conLay->addWidget(console.widget(), 1, Qt::AlignCenter);

    auto* panel10 = new QWidget;
    // The strips never force the window wider than its default size; at
    // small widths they are cut at the right.
    panel10->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* p10 = new QHBoxLayout(panel10);
    p10->setContentsMargins(2, 1, 2, 1);
    QFont small = panel10->font();
    small.setBold(true);
    small.setPointSize(8);
    // The strip's captions are drawn slightly condensed to fit the default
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
    CommandRegistry& reg = *ctx_.commands;
    // The zoom buttons are made by the command registry under their command names rather than
    // connected here.
    ResetZoomBtn = reg.button("ResetZoom1", "Reset Zoom", panel10);
    ZoomOutBtn = reg.button("ZoomOut1", "Zoom Out", panel10);
    ZoomInBtn = reg.button("ZoomIn1", "Zoom In", panel10);
    p10->addWidget(ZoomPanel);
    for (QPushButton* b : {ResetZoomBtn, ZoomOutBtn, ZoomInBtn}) {
        compact(b);
        p10->addWidget(b);
    }
    conLay->addWidget(panel10);

    console.OnScaleChange = [this] { updateZoomCaption(); };
    console.OnControlC = [this] { ctx_.build->ConsoleControlC(); };
    console.OnCtrlWheel = [this](bool up) {
        // Ctrl+wheel steps the current scale up or down through ZoomWheel.
        ctx_.console->setScale(ZoomWheel(ctx_.console->scale(), up));
        updateZoomCaption();
    };
    console.OnMouseMove = [this](const ConsoleHost::MouseInfo& m) {
        auto xy = [](QPoint p) { return QString("X: %1 Y: %2").arg(p.x()).arg(p.y()); };
        MouseDis->setText(xy(m.window));
        VirtualMouseDis->setText(xy(m.virt));
        // rgb is 0x00RRGGBB, shown as decimal R,G,B, so 0x00FF8000 reads 255,128,0.
        ColorDis->setText(QString("%1,%2,%3").arg((m.rgb >> 16) & 255).arg((m.rgb >> 8) & 255).arg(m.rgb & 255));
        CharPosDis->setText(xy(m.cell));
    };
    updateZoomCaption();
}

void ConsolePageController::updateZoomCaption()
{
    ZoomPanel->setText(QString::fromStdString(ZoomCaption(ctx_.console->scale())));
}

void ConsolePageController::ZoomInClick()
{
    ctx_.console->setScale(ZoomIn(ctx_.console->scale()));
    updateZoomCaption();
}

void ConsolePageController::ZoomOutClick()
{
    ctx_.console->setScale(ZoomOut(ctx_.console->scale()));
    updateZoomCaption();
}

void ConsolePageController::ResetZoomClick()
{
    ctx_.console->setScale(1.0);
    updateZoomCaption();
}

void ConsolePageController::copyText() { clipboard().setText(ctx_.console->text()); }

void ConsolePageController::copyImage()
{
    // Does nothing when there is no application clipboard.
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setImage(ctx_.console->image());
}

void ConsolePageController::saveImage()
{
    // Does nothing when the host has no console model; otherwise saves the screenshot with the
    // pixels-per-metre of the bitmap the manager returns for handle -1.
    if (TConsoleWindow* m = ctx_.console->model()) {
        TBitmapManager& bm = m->VGABox().BitmapManager;
        SaveImageAs(ctx_.window, ctx_.console->screenShot(), bm.GetBitmapByHandle(-1).PixelsPerMetre,
                    "Save Console Image");
    }
}

} // namespace atov::ide
