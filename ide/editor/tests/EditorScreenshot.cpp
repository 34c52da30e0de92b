// Paints a TCodeEditor holding a sample program and compares it with the
// golden PNG given on the command line; a second golden PNG, when given, is
// the same editor after a macro has run from its command line. On a mismatch
// (or with no golden file yet) the picture is written beside it as
// NAME-ACTUAL.png.
#include "ide/editor/qt/CodeEditor.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <string>

using namespace atov;

static const char* const kSample =
    "\\ Sieve of primes\\\r\n"
    "int  Flags(8191), I, K, Count;\r\n"
    "begin\r\n"
    "Count:= 0;\r\n"
    "for I:= 0 to 8190 do Flags(I):= true;\r\n"
    "for I:= 2 to 8190 do\r\n"
    "\tif Flags(I) then\r\n"
    "\t\t[K:= I+I;\r\n"
    "\t\twhile K <= 8190 do\r\n"
    "\t\t\t[Flags(K):= false;  K:= K+I];\r\n"
    "\t\tCount:= Count+1;\r\n"
    "\t\t];\r\n"
    "IntOut(0, Count);  Text(0, \" primes\x07\");  CrLf(0);\r\n"
    "end;\r\n";

namespace {

// 0 when `shot` equals the golden file, else writes NAME-ACTUAL.png and returns 1.
int compare(const QImage& shot, const std::string& golden)
{
    std::string actual = golden;
    if (actual.size() > 4 && actual.compare(actual.size() - 4, 4, ".png") == 0)
        actual.erase(actual.size() - 4);
    actual += "-ACTUAL.png";
    QImage expected;
    if (!expected.load(QString::fromStdString(golden))) {
        shot.save(QString::fromStdString(actual));
        std::fprintf(stderr, "no golden file %s; wrote %s\n", golden.c_str(), actual.c_str());
        return 1;
    }
    if (expected.convertToFormat(QImage::Format_RGB32) != shot) {
        shot.save(QString::fromStdString(actual));
        std::fprintf(stderr, "screenshot differs from %s; wrote %s\n", golden.c_str(), actual.c_str());
        return 1;
    }
    std::remove(actual.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s GOLDEN.png [MACRO-GOLDEN.png]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    TCodeEditor ed;
    ed.Editor()->SetEditorFont(QStringLiteral("DejaVu Sans Mono"), 10);
    ed.Editor()->ShadowLine = true;
    ed.resize(660, 360);
    ed.show();
    for (int i = 0; i < 5; ++i)
        app.processEvents();
    TEditEngine& e = ed.Engine();
    e.LoadFromBytes(kSample);
    e.RowMarks.AddLine("Breaks", 4, 0x0000FF);
    e.SetHighlightRow(10);
    e.Select({10, 5}, {2, 7});
    for (int i = 0; i < 5; ++i)
        app.processEvents();
    int failed = compare(ed.grab().toImage().convertToFormat(QImage::Format_RGB32), argv[1]);

    if (argc > 2) {
        // Count three ":=" from the top into variable 1, show it, then scoop
        // five characters back with the register on.
        e.SetHighlightRow(-1);
        e.ClearSelection();
        e.SetPosition({0, 0});
        const std::string macro = "\x1b" "3{S:=\x1b-B1(%+1)+B1}-B1BN\x12" "5\x11\x1b";
        ed.CmdEditor()->Engine().SetText(macro);
        ed.Macros().Run(macro);
        e.TopRow = 0; // the whole program in view
        ed.Editor()->Refresh();
        ed.RefreshStatus();
        ed.Editor()->setFocus();
        for (int i = 0; i < 5; ++i)
            app.processEvents();
        failed |= compare(ed.grab().toImage().convertToFormat(QImage::Format_RGB32), argv[2]);
    }
    return failed;
}
