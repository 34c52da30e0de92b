#pragma once
// Image files in the user interface: the file-dialog filter list of every
// image format, the "Loading Bitmap" progress window, and the console
// image save the IDE's Console menu offers.
#include "console/ImageFiles.h"

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace atov {

// "All Images (...);;Bitmap Files (*.bmp);;JPEG Files (*.jpg *.jpeg);;..."
QString ImageFileFilter();

// A small window with a progress bar from 0 to 100, shown while it lives; it
// closes when destroyed, also when the load or save it watches fails.
class TImageProgressWindow {
public:
    TImageProgressWindow(QWidget* Parent, const QString& Title);
    ~TImageProgressWindow();
    TImageProgress Progress();
    QProgressDialog* Window() const { return window_.get(); }

private:
    std::unique_ptr<QProgressDialog> window_;
};

// LoadBitmapByExtension with Progress true: the "Loading Bitmap" window.
TLoadedImage LoadBitmapWithProgress(QWidget* Parent, const QString& FileName);

// Asks for a file name (filter ImageFileFilter, default .png) and saves Pixels
// by its extension; a failure is shown in a message box. False when cancelled
// or failed.
bool SaveImageAs(QWidget* Parent, const PixelBuffer& Pixels, int PixelsPerMetre, const QString& Caption);

} // namespace atov
