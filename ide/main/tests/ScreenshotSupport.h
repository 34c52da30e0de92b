#pragma once
// What the programs that drive the IDE under Xvfb share: a settings folder of
// their own, the IDE's pump and UI services, and pictures of the X screen.
#include "ide/main/qt/QtPump.h"
#include "platform/qt/QtUiServices.h"

#include <QApplication>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace atov::ide {

// A settings folder made for this run (XDG_CONFIG_HOME points into it), so the
// user's settings neither shape the pictures nor are changed by them; removed
// at the end. Make it before the QApplication.
class ScratchSettings {
public:
    explicit ScratchSettings(const std::string& prefix)
        : dir_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~ScratchSettings()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchSettings(const ScratchSettings&) = delete;
    ScratchSettings& operator=(const ScratchSettings&) = delete;

private:
    std::filesystem::path dir_;
};

// The Qt event pump and UI services, installed while the object lives. Make
// it after the QApplication.
class IdeServices {
public:
    IdeServices()
    {
        setCurrentPump(&pump_);
        setUiServices(&ui_);
    }
    ~IdeServices()
    {
        setUiServices(nullptr);
        setCurrentPump(nullptr);
    }
    IdeServices(const IdeServices&) = delete;
    IdeServices& operator=(const IdeServices&) = delete;

private:
    QtPump pump_;
    QtUiServices ui_;
};

// Writes a picture of the whole X screen (or only `area` of it) to `file` and
// says so on standard output; true when it was written.
inline bool ImportScreen(const std::string& file, QRect area = {})
{
    QStringList args{"-window", "root"};
    if (!area.isNull())
        args << "-crop" << QString("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    const bool ok = QProcess::execute("import", args << QString::fromStdString(file)) == 0;
    std::printf("%s: %s\n", file.c_str(), ok ? "written" : "FAILED");
    return ok;
}

} // namespace atov::ide
