#pragma once
// Auxiliary editor pages: a TEditorTabsheet owns one editor; the main page is
// a plain page. TIncludeIterator walks the auxiliary editors in tab order.
#include "ide/main/qt/IdeEditor.h"

#include <QWidget>

class QTabWidget;

namespace atov::ide {

class TEditorTabsheet : public QWidget {
public:
    explicit TEditorTabsheet(QWidget* parent = nullptr);
    ~TEditorTabsheet() override;
    IdeEditor* CodeEditor = nullptr;
};

class TIncludeIterator {
public:
    explicit TIncludeIterator(QTabWidget* pages) : pages_(pages) {}
    void Reset() { index_ = -1; }
    // The next auxiliary editor, or nullptr after the last page.
    IdeEditor* GetIteration();
    // Its page (valid after GetIteration returned an editor).
    TEditorTabsheet* Page() const { return page_; }

private:
    QTabWidget* pages_;
    int index_ = -1;
    TEditorTabsheet* page_ = nullptr;
};

} // namespace atov::ide
