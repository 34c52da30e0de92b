#pragma once
// TSourceAssist: the language service in a source view. It colours the text
// by token (re-lexing only what an edit changed), compiles the unsaved text
// in a background thread after a pause in typing and underlines the token of
// every error and warning (the hint over it shows the message), offers a
// completion list (Ctrl+Space, or after three letters of a name) and shows
// the prototype of the call the caret is in with the current argument bold.
// The view stays usable without it: off, it draws as a plain view.
#include "ide/editor/qt/ScrollEditor.h"
#include "language/BackgroundAnalyzer.h"
#include "language/LanguageService.h"
#include "language/SyntaxColors.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;

namespace atov {

class IniFile;

// Starts the wait for a pause in typing (a QTimer; tests hand in a clock of
// their own and fire it themselves).
class TAssistClock {
public:
    virtual ~TAssistClock() = default;
    // (Re)starts the wait: Fire runs once, Ms milliseconds after the last start.
    virtual void start(int Ms, std::function<void()> Fire) = 0;
    virtual void stop() = 0;
};

// The colours of the token classes (0x00BBGGRR), by language::TokenClass.
using TSyntaxColors = language::SyntaxColors;

class TSourceAssist : public QObject, public TTextDecorator {
public:
    explicit TSourceAssist(TScrollEditor* view, std::unique_ptr<TAssistClock> clock = nullptr);
    ~TSourceAssist() override;

    // ---- settings
    void SetColouring(bool on);
    bool Colouring() const { return colouring_; }
    void SetColors(const TSyntaxColors& c);
    const TSyntaxColors& Colors() const { return colors_; }
    // Compile after a pause in typing (and underline the messages).
    void SetCheckWhileTyping(bool on);
    int IdleMs = 500;
    std::uint32_t ErrorColor = 0x0000C8;   // as the message list marks them
    std::uint32_t WarningColor = 0x008CD2;
    // Where the document's includes come from (read when a compile starts).
    std::function<language::ServiceOptions()> Options;
    std::function<std::string()> FilePath;   // the document's file ("" when unnamed)
    std::function<std::string()> BaseFolder; // includes of an unnamed text

    // ---- what it shows (tests read these)
    struct Mark {
        int Line = 0, Start = 0, Length = 0;
        bool Error = true;
        std::string Message;
    };
    const std::vector<Mark>& Marks() const { return marks_; }
    std::shared_ptr<const language::Analysis> LastAnalysis() const { return analysis_; }
    bool CompletionVisible() const;
    std::vector<std::string> CompletionLabels() const;
    QString CompletionHint(int Row) const; // the hint of a row of the list
    bool SignatureVisible() const;
    QString SignatureText() const; // rich text, the current argument in <b>
    // The message of the mark under a buffer position ("" when none).
    std::string MessageAt(TPoint p) const;

    // ---- commands
    void OpenCompletion();   // what Ctrl+Space does
    bool AcceptCompletion(); // what Enter and Tab do in the list
    void CloseCompletion();
    // What the pause in typing starts: a compile of the text when it changed.
    void IdleElapsed();
    // Waits for the compile started last and shows its result (tests).
    void WaitForAnalysis();

    // ---- TTextDecorator
    void changed() override;
    void beforePaint() override;
    void colours(int y, std::vector<Span>& out) override;
    void underlines(int y, std::vector<Span>& out) override;
    bool keyDown(QKeyEvent* e) override;
    void afterKey(QKeyEvent* e) override;
    void focusLost() override;
    void viewGone() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Lines;
    void syncLines();
    void delivered(std::shared_ptr<const language::Analysis> a, std::uint64_t version);
    void showMarks(); // the marks of the last analysis, moved by the edits since
    void refreshCompletion(bool explicitOpen);
    void refreshSignature();
    void placePopup(QWidget* w, bool above);
    language::Position caret() const;

    TScrollEditor* view_;
    // The view's viewport, whose hints the filter answers: compared by
    // address only, since its events still come while the view is destroyed.
    QObject* viewport_ = nullptr;
    std::unique_ptr<TAssistClock> clock_;
    std::unique_ptr<Lines> lines_;
    language::IncrementalLexer lexer_;
    bool dirty_ = true;
    bool colouring_ = true;
    bool checking_ = true;
    TSyntaxColors colors_ = language::DefaultSyntaxColors();
    std::shared_ptr<const language::Analysis> analysis_;
    std::vector<Mark> marks_;
    // Edits since the compile started last: its marks are moved by them.
    struct Edit {
        int Head, Removed, Added;
    };
    std::vector<Edit> editsSinceSubmit_;
    std::string submittedText_;
    std::uint64_t version_ = 0;
    std::unique_ptr<language::BackgroundAnalyzer> worker_;
    QListWidget* popup_ = nullptr;
    std::vector<language::CompletionItem> items_;
    language::Range replace_;
    bool explicitOpen_ = false;
    QLabel* signature_ = nullptr;
    QString signatureText_;
    std::vector<language::ClassedToken> scratch_;
};

// Reads the syntax settings ("Screen" keys SyntaxColouring and the colours)
// into an assist; missing keys give the defaults.
void ApplySyntaxSettings(const IniFile& ini, TSourceAssist& assist);

} // namespace atov
