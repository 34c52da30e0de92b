#pragma once
// Qt implementations of the UI services: modal message boxes, file and folder
// choosers, and the system clipboard.
#include "platform/UiServices.h"

class QDialog;
class QWidget;

namespace atov {

class QtUiServices : public UiServices {
public:
    // Boxes and choosers belong to the window the user works in (see
    // dialogParent); `parent` (may be null) is the one used when no other is.
    explicit QtUiServices(QWidget* parent = nullptr);
    void setParent(QWidget* parent) { parent_ = parent; }

    // The window the next box or chooser is parented to (DialogParent).
    QWidget* dialogParent() const;

    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgKind kind,
                         MsgButtons buttons) override;
    std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) override;
    std::vector<std::string> chooseOpenFiles(const FileDialogOptions& options) override;
    std::optional<std::string> chooseSaveFile(const FileDialogOptions& options) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) override;
    std::optional<std::uint32_t> chooseColor(std::uint32_t initial, const std::string& title) override;
    std::optional<FontChoice> chooseFixedFont(const FontChoice& initial, const std::string& title) override;

private:
    QWidget* parent_;
};

// The window a box, chooser or dialog opened now should belong to, so that it
// comes up above it with the focus: an open modal dialog; else the active
// window when it stays on top; else the stay-on-top window that was active
// last (or any visible one), since anything owned by another window would
// open under it; else the active window; else `fallback`.
QWidget* DialogParent(QWidget* fallback = nullptr);

// Runs a modal dialog, raised and activated once it is shown (a window
// manager may leave a new window behind the one that has the focus).
int ExecAbove(QDialog& dialog);

class QtClipboard : public Clipboard {
public:
    bool hasText() const override;
    std::string text() const override;
    void setText(const std::string& utf8, const std::string& html = {}) override;
};

// "Desc|*.a;*.b|All|*.*" -> "Desc (*.a *.b);;All (*.*)".
std::string qtFilterFromPipes(const std::string& filter);

} // namespace atov
