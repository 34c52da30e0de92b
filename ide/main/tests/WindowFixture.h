/*
 * Base fixture for in-process window tests. One shared QApplication runs on the offscreen
 * platform. Each test gets its own temporary folder as its config home, and its own event pump,
 * scripted message boxes and in-memory clipboard, all installed before a fresh main window is
 * built. TearDown destroys the window before removing those services. The helpers write programs
 * into that folder, queue steps for modal dialogs and pump events until a condition holds.
 */
#pragma once
// In-process window tests: offscreen platform, a temporary settings folder,
// scripted message boxes and the Qt event pump.
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/QtPump.h"
#include "platform/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace atov::ide::testing {

namespace fs = std::filesystem;

// Built once, on the first call, and never destroyed. argc and argv are static because
// QApplication keeps referring to them for its whole life.
inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "ide_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The folder name includes the process id and the test name, so concurrent runs and
        // separate tests never share one. It is removed first to clear what a crashed run left
        // behind.
        dir = fs::temp_directory_path() /
              ("atov_ide_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // The pump, message boxes and clipboard must be installed before the window is built, so
        // the window picks them up.
        setCurrentPump(&pump);
        setUiServices(&ui);
        setClipboard(&board);
        form = std::make_unique<TForm1>(createIdeEngine(), createConsoleHost());
        form->show();
        form->firstActivation();
    }
    void TearDown() override
    {
        // The window is destroyed first, while the services it may still call on are installed.
        form.reset();
        setUiServices(nullptr);
        setClipboard(nullptr);
        setCurrentPump(nullptr);
        fs::remove_all(dir);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        // Binary mode writes the CRLF line ends exactly as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Sets the main editor's program text (saved, so no prompts come up).
    void program(const std::string& text)
    {
        std::string p = write("prog.tov", text);
        // A failing ASSERT here returns only from program(), not from the calling test.
        ASSERT_TRUE(form->docs().OpenMainSource(p));
    }

    // Runs `step` once the window's event loop (or a run's pump) is reached after `ms`.
    void after(int ms, std::function<void()> step) { QTimer::singleShot(ms, form.get(), std::move(step)); }

    // Processes events until `done` holds or `ms` pass.
    bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        // Events are processed in slices of up to 10 ms. The final check reports whether done
        // holds even if the time ran out.
        while (!done() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : form->messages().Messages.items())
            out.push_back(m.Text);
        return out;
    }
    bool hasText(const std::string& prefix) const
    {
        // rfind at position 0 tests for a prefix. The result is true if any message starts with
        // prefix, and false when there are none.
        for (const auto& t : texts())
            if (t.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::string screen() { return form->console().text(); }

    fs::path dir;
    QtPump pump;
    FakeUiServices ui;
    MemoryClipboard board;
    std::unique_ptr<TForm1> form;
};

} // namespace atov::ide::testing
