/*
 * Wraps image loading and saving in Qt dialogs. While it lives, a TImageProgressWindow shows a
 * progress bar that its Progress callback drives. SaveImageAs asks for a file name, adds an
 * extension taken from the chosen filter when none was typed, and turns a ConsoleError into a
 * message box.
 */
#include "console/qt/ImageFileDialogs.h"

#include "platform/Errors.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>

namespace atov {

QString ImageFileFilter()
{
    return QStringLiteral(
        "All Images (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff *.tga *.pcx *.lbm);;"
        "Bitmap Files (*.bmp);;JPEG Files (*.jpg *.jpeg);;PNG Files (*.png);;GIF Files (*.gif);;"
        "TIFF-Format (*.tif *.tiff);;TGA Files (*.tga);;PCX Files (*.pcx);;LBM Files (*.lbm);;All Files (*)");
}

TImageProgressWindow::TImageProgressWindow(QWidget* Parent, const QString& Title)
    : window_(std::make_unique<QProgressDialog>(QString(), QString(), 0, 100, Parent))
{
    // The null label and cancel texts leave no cancel button. The dialog shows at once and neither
    // closes nor resets at 100, so only the destructor closes it.
    window_->setWindowTitle(Title);
    window_->setWindowModality(Qt::WindowModal);
    window_->setMinimumDuration(0);
    window_->setAutoClose(false);
    window_->setAutoReset(false);
    window_->setValue(0);
    window_->show();
}

TImageProgressWindow::~TImageProgressWindow() { window_->close(); }

TImageProgress TImageProgressWindow::Progress()
{
    QProgressDialog* w = window_.get();
    // The callback holds a raw pointer and is usable only while this window lives; processEvents
    // repaints the bar while skipping user input.
    return [w](int percent) {
        w->setValue(percent);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

TLoadedImage LoadBitmapWithProgress(QWidget* Parent, const QString& FileName)
{
    TImageProgressWindow window(Parent, QStringLiteral("Loading Bitmap"));
    return LoadBitmapByExtension(FileName.toStdString(), window.Progress());
}

bool SaveImageAs(QWidget* Parent, const PixelBuffer& Pixels, int PixelsPerMetre, const QString& Caption)
{
    QString selected = QStringLiteral("PNG Files (*.png)");
    QString file = QFileDialog::getSaveFileName(Parent, Caption, QString(), ImageFileFilter(), &selected);
    if (file.isEmpty())
        return false;
    // A name typed without an extension takes the chosen filter's first one.
    if (ImageExtension(file.toStdString()).empty()) {
        // For example, "PNG Files (*.png)" leaves ".png)" after the star, which is cut at the
        // first space or ")" to ".png"; "All Images" gives ".bmp", and "All Files (*)" has no "*."
        // and adds nothing.
        const qsizetype star = selected.indexOf(QStringLiteral("*."));
        if (star >= 0) {
            const QString ext = selected.mid(star + 1).section(QRegularExpression(QStringLiteral("[ )]")), 0, 0);
            // A bare "." is not appended.
            if (ext.size() > 1)
                file += ext;
        }
    }
    try {
        // Scoped inside the try, the progress window is closed before any message box appears;
        // only ConsoleError is caught, and other exceptions reach the caller.
        TImageProgressWindow window(Parent, QStringLiteral("Saving Bitmap"));
        SaveBitmapByExtension(file.toStdString(), Pixels, PixelsPerMetre, window.Progress());
    } catch (const ConsoleError& e) {
        QMessageBox::warning(Parent, Caption, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

} // namespace atov
