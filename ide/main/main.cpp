// atov32: the IDE.
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/QtPump.h"
#include "platform/qt/QtUiServices.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
