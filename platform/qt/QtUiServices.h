#pragma once
// Qt implementations of the UI services: modal message boxes, file and folder
// choosers, and the system clipboard.
#include "platform/UiServices.h"

class QWidget;

namespace atov {

class QtUiServices : public UiServices {
public:
    // Boxes and choosers are parented to `parent` (may be null).
    explicit QtUiServices(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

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

class QtClipboard : public Clipboard {
public:
    bool hasText() const override;
    std::string text() const override;
    void setText(const std::string& utf8, const std::string& html = {}) override;
};

// "Desc|*.a;*.b|All|*.*" -> "Desc (*.a *.b);;All (*.*)".
std::string qtFilterFromPipes(const std::string& filter);

} // namespace atov
