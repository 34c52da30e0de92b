#pragma once
// Help: HTML pages built from the intrinsic table and the IDE's own command
// list, shown in a viewer window; the About box; the editor hint window.
#include "ide/editor/qt/HintWindow.h"

#include <string>

#include <QLabel>
#include <QString>

class QDialog;
class QTextBrowser;
class QTimer;
class QWidget;

namespace atov::ide {

using atov::THinter; // the editors' hint window

// The help pages (also used by tests and the command line).
QString HelpPageHtml(const QString& name);

class HelpService {
public:
    explicit HelpService(QWidget* owner);
    ~HelpService();
    void showContents() { showPage("contents"); }
    void showPage(const QString& name);
    // The page of the intrinsic named `word`, or the index when there is none.
    void lookupIntrinsic(const std::string& word);
    void showDeclarations();
    void showAbout();
    void hideHint();
    void closeAll();
    THinter& hinter() { return *hinter_; }
    QString currentPage() const { return current_; }
    QDialog* viewer() const { return viewer_; }

private:
    void ensureViewer();
    QWidget* owner_;
    QDialog* viewer_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    THinter* hinter_;
    QString current_;
};

} // namespace atov::ide
