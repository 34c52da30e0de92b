#pragma once
// Help: HTML pages built from the intrinsic table and the IDE's own command
// list, shown in a viewer window; the About box; the editor hint window.
#include <string>

#include <QLabel>
#include <QString>

class QDialog;
class QTextBrowser;
class QTimer;
class QWidget;

namespace atov::ide {

// The one hint window of the editors: pale yellow, 9 points, hidden after
// 5000 ms or at the next hint.
class THinter : public QLabel {
public:
    THinter();
    void showHint(const QString& text, const QPoint& globalPos);
    void hideHint();

private:
    QTimer* life_;
};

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
