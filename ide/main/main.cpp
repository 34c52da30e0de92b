// atov32: the IDE.
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/QtPump.h"
#include "platform/DisplayCheck.h"
#include "platform/qt/QtUiServices.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (atov::XDisplayUnreachable()) {
        std::cerr << "atov32: cannot open display " << std::getenv("DISPLAY") << "\n";
        return 1;
    }
    // The 3D viewer draws with fixed-function GL: every GL widget gets a
    // compatibility context with a 24-bit depth buffer and no multisampling.
    QSurfaceFormat gl;
    gl.setRenderableType(QSurfaceFormat::OpenGL);
    gl.setProfile(QSurfaceFormat::CompatibilityProfile);
    gl.setVersion(2, 1);
    gl.setDepthBufferSize(24);
    gl.setStencilBufferSize(8);
    gl.setSamples(0);
    QSurfaceFormat::setDefaultFormat(gl);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ATOV32");
    QApplication::setApplicationVersion("2.0.0.1");
    atov::ide::QtPump pump;
    atov::setCurrentPump(&pump);
    atov::QtUiServices ui;
    atov::QtClipboard board;
    atov::setUiServices(&ui);
    atov::setClipboard(&board);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    int rc;
    {
        atov::ide::TForm1 form(atov::ide::createIdeEngine(), atov::ide::createConsoleHost(), args);
        ui.setParent(&form);
        QObject::connect(&app, &QApplication::aboutToQuit, [&pump] { pump.setClosing(true); });
        form.show();
        rc = app.exec();
        // Saves at shut-down happen here, after the event loop has ended.
        form.shutdown();
        ui.setParent(nullptr);
    }
    atov::setUiServices(nullptr);
    atov::setClipboard(nullptr);
    atov::setCurrentPump(nullptr);
    return rc;
}
