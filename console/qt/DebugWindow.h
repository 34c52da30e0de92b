#pragma once
// The window of the debug device (device 10): a memo the program writes to,
// "Clear" and "Close" buttons, and the keys typed into the memo, which the
// program reads.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace atov {

class DebugWindow : public QDialog {
public:
    explicit DebugWindow(QWidget* parent = nullptr);

    // Byte Out: the byte (code page 437) at the caret; CR is dropped, LF ends the line.
    void Append(std::uint8_t byte);
    void Clear();
    // The memo's text as UTF-8.
    std::string Text() const;
    void SetHelpVisible(bool on);
    // A key typed into the memo (code page 437).
    std::function<void(std::uint8_t)> OnKey;

    QPlainTextEdit* Memo() const { return memo_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QPushButton* help_;
};

} // namespace atov
