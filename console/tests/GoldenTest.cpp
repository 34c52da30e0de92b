// Screenshot of the console widget showing coloured text in mode 3 at scales
// 1, 2, 0.75 and 1.5, compared with the golden PNGs given as the first argument's folder.
// On a mismatch NAME-ACTUAL.png is written beside the golden file. With
// ATOV_UPDATE_GOLDEN=1 the golden files are (re)written instead.
#include "console/qt/ConsoleWidget.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <string>

using namespace atov;

// The X11 platform plugin's D-Bus client keeps a buffer until exit; it is not
// ours, so the leak checker of sanitizer builds ignores it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

void DrawSample(TVGAWindow& s)
{
    s.StringOut(0, 0, "ATOV console  \xC9\xCD\xCD\xCD\xBB  mode 3, 80 x 25, 16 colours", 0x1F);
    for (int a = 0; a < 16; ++a) {
        s.StringOut(a * 5, 2, " " + std::to_string(a) + " ", a << 4 | (15 - a));
        s.StringOut(a * 5, 3, "\xDB\xB2\xB1\xB0", a);
    }
    s.StringOut(0, 5, "Line drawing: \xDA\xC4\xC2\xC4\xBF \xC3\xC4\xC5\xC4\xB4 \xC0\xC4\xC1\xC4\xD9", 0x0E);
    s.StringOut(0, 6, "Glyphs: \x01\x02\x03\x04\x05\x06 \x80\x81\x82 \xE0\xE1\xE2\xE3 \xFB\xFC\xFD", 0x0A);
    s.StringOut(0, 8, "Tab\tstops\tat\teight", 0x07);
    s.StringOut(0, 10, "Digits 0123456789  182 108 e c o a  small text stays readable when zoomed", 0x07);
    s.StringOut(0, 24, "bottom row", 0x4E);
    s.Cursor(12, 8);
}

bool Check(ConsoleWidget& w, const QString& golden)
{
    w.Console().VGABox().SetShowCursor(true);  // cursor drawn, at the start of its blink phase
    const QImage actual = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIntValue("ATOV_UPDATE_GOLDEN") == 1) {
        actual.save(golden);
        std::printf("wrote %s\n", qPrintable(golden));
        return true;
    }
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_RGB32);
    if (expected.isNull() || expected != actual) {
        QString out = golden;
        out.replace(".png", "-ACTUAL.png");
        actual.save(out);
        std::fprintf(stderr, "mismatch: %s (actual written to %s)\n", qPrintable(golden), qPrintable(out));
        return false;
    }
    std::printf("ok: %s\n", qPrintable(golden));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_golden GOLDEN_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    TConsoleWindow con;
    ConsoleWidget w(con);
    DrawSample(con.VGABox());
    bool ok = true;
    // Whole factors are pixel-exact; the others are averaged and must stay
    // readable (0.75 shrinks, 1.5 enlarges unevenly).
    for (double scale : {1.0, 2.0, 0.75, 1.5}) {
        con.SetScaleFactor(scale);
        w.resize(w.sizeHint());
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return 1;
        QApplication::processEvents();
        ok = Check(w, dir + QString("/console_mode3_scale%1.png").arg(scale, 0, 'g', 3)) && ok;
    }
    return ok ? 0 : 1;
}
