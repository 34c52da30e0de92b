/*
 * Builds the auxiliary editor page, with one editor filling a thin-margined layout.
 * TIncludeIterator steps through a tab widget's pages, returning each such page's editor in tab
 * order. Call Reset before starting a new walk.
 */
#include "ide/main/qt/EditorTabs.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace atov::ide {

TEditorTabsheet::TEditorTabsheet(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    CodeEditor = createIdeEditor(this);
    lay->addWidget(CodeEditor->widget());
}

TEditorTabsheet::~TEditorTabsheet() = default; // the editor widget is a child

IdeEditor* TIncludeIterator::GetIteration()
{
    page_ = nullptr;
    while (++index_ < pages_->count()) {
        if (auto* p = dynamic_cast<TEditorTabsheet*>(pages_->widget(index_))) {
            page_ = p;
            return p->CodeEditor;
        }
    }
    return nullptr;
}

} // namespace atov::ide
