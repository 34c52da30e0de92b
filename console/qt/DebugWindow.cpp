/*
 * Provides a non-modal dialog around a plain-text memo: Append writes code page 437 bytes into it,
 * and an event filter turns keys typed into it back into code page 437 bytes for OnKey.
 */
#include "console/qt/DebugWindow.h"

#include "platform/CodePage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace atov {

DebugWindow::DebugWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Debug Output Info (Dev Chan 10)");
    setModal(false);
    resize(480, 320);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("DebugMemo");
    memo_->setFont(QFont("Monospace"));
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The dialog filters the memo's key presses so eventFilter can hand them to OnKey.
    memo_->installEventFilter(this);
    auto* clear = new QPushButton("Clear", this);
    auto* close = new QPushButton("Close", this);
    help_ = new QPushButton("Help", this);
    // Help stays hidden until SetHelpVisible(true).
    help_->setVisible(false);
    connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
    // Close only hides the dialog, so the text survives reopening.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(help_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(buttons);
}

void DebugWindow::Append(std::uint8_t byte)
{
    if (byte == 13)
        return;
    // Text goes in at the memo's own cursor, which is written back so the caret moves past the new
    // character.
    QTextCursor c = memo_->textCursor();
    if (byte == 10)
        c.insertText("\n");
    else
        c.insertText(QString::fromUcs4(std::u32string(1, cp437ToUnicodeText(byte)).c_str(), 1));
    memo_->setTextCursor(c);
}

void DebugWindow::Clear() { memo_->clear(); }

std::string DebugWindow::Text() const { return memo_->toPlainText().toStdString(); }

void DebugWindow::SetHelpVisible(bool on) { help_->setVisible(on); }

bool DebugWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == memo_ && event->type() == QEvent::KeyPress && OnKey) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Return and Enter both give 13 and Backspace gives 8. Any other key sends each byte of
        // its text converted to code page 437, so keys without text send nothing.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            OnKey(13);
        } else if (k->key() == Qt::Key_Backspace) {
            OnKey(8);
        } else {
            for (char c : utf8ToCp437(k->text().toStdString()))
                OnKey(static_cast<std::uint8_t>(c));
        }
    }
    // The key isn't consumed here; whether the memo still gets it is left to QDialog::eventFilter.
    return QDialog::eventFilter(watched, event);
}

} // namespace atov
