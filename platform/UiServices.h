#pragma once
// The user-interface services that engines and commands call: message boxes
// with exact texts, file and folder choosers, and the clipboard. The GUI
// installs the Qt implementations (platform/qt/); tests install the fakes
// below so that nothing ever blocks on a modal dialog.
#include <deque>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace atov {

enum class MsgKind { Information, Warning, Error, Confirmation };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// Options of a file chooser. `filter` uses the "Description|*.ext;*.ext2|..."
// form. Paths are UTF-8.
struct FileDialogOptions {
    std::string title;
    std::string folder;      // starting folder
    std::string fileName;    // pre-filled name
    std::string filter;
    std::string defaultExt;  // appended by the save chooser when none is typed
};

// A font as the editor settings keep it: face, size in points and style
// bits (1 bold, 2 italic, 4 underline, 8 strike-out), and the colour of its
// text (0x00BBGGRR; empty when the chooser was given or offered none).
struct FontChoice {
    std::string family;
    int pointSize = 9;
    int style = 0;
    std::optional<std::uint32_t> color;
};

class UiServices {
public:
    virtual ~UiServices() = default;
    // The folder a chooser starts in when it is given none, and that a
    // relative starting folder or name is read against (the IDE sets it to
    // its current folder; empty: the process's folder). Nothing changes the
    // process's working directory.
    void setCurrentFolder(std::string folder) { currentFolder_ = std::move(folder); }
    const std::string& currentFolder() const { return currentFolder_; }
    // Start, read against currentFolder() when it is relative or empty.
    std::string startingPoint(const std::string& start) const;
    virtual MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgKind kind,
                                 MsgButtons buttons) = 0;
    virtual std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) = 0;
    virtual std::vector<std::string> chooseOpenFiles(const FileDialogOptions& options) = 0;
    // Asks before overwriting an existing file.
    virtual std::optional<std::string> chooseSaveFile(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) = 0;
    // A colour (0x00BBGGRR, the settings files' layout); cancelled when none.
    virtual std::optional<std::uint32_t> chooseColor(std::uint32_t /*initial*/, const std::string& /*title*/)
    {
        return std::nullopt;
    }
    // A fixed-pitch font.
    virtual std::optional<FontChoice> chooseFixedFont(const FontChoice& /*initial*/, const std::string& /*title*/)
    {
        return std::nullopt;
    }

private:
    std::string currentFolder_;
};

// The system clipboard, as UTF-8 text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool hasText() const = 0;
    virtual std::string text() const = 0;
    // `html`, when not empty, is offered as a second form of the same text.
    virtual void setText(const std::string& utf8, const std::string& html = {}) = 0;
};

// The answer a box gives when nobody is asked: Ok, else No, else Cancel.
MsgAnswer defaultAnswer(MsgButtons buttons);

// Answers every box with its default answer and cancels every chooser.
class NullUiServices : public UiServices {
public:
    MsgAnswer messageBox(const std::string&, const std::string&, MsgKind, MsgButtons buttons) override
    {
        return defaultAnswer(buttons);
    }
    std::optional<std::string> chooseOpenFile(const FileDialogOptions&) override { return std::nullopt; }
    std::vector<std::string> chooseOpenFiles(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> chooseSaveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

// A scripted fake for tests: boxes take the next queued answer (the default
// answer when the queue is empty) and are recorded; choosers take the next
// queued file name (cancel when none is queued); a multi-select takes the
// next queued list of names first, else one queued name.
class FakeUiServices : public UiServices {
public:
    struct Shown {
        std::string text;
        std::string caption;
        MsgKind kind;
        MsgButtons buttons;
    };
    std::deque<MsgAnswer> answers;
    std::deque<std::optional<std::string>> fileNames;
    std::deque<std::vector<std::string>> fileLists; // answers of chooseOpenFiles
    std::deque<std::optional<std::uint32_t>> colors; // answers of chooseColor
    std::deque<std::optional<FontChoice>> fonts;     // answers of chooseFixedFont
    std::vector<Shown> shown;
    std::vector<FileDialogOptions> dialogs;

    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgKind kind,
                         MsgButtons buttons) override;
    std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) override;
    std::vector<std::string> chooseOpenFiles(const FileDialogOptions& options) override;
    std::optional<std::string> chooseSaveFile(const FileDialogOptions& options) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) override;
    std::optional<std::uint32_t> chooseColor(std::uint32_t initial, const std::string& title) override;
    std::optional<FontChoice> chooseFixedFont(const FontChoice& initial, const std::string& title) override;

    // The text of the last box shown, or empty.
    std::string lastText() const { return shown.empty() ? std::string() : shown.back().text; }

private:
    std::optional<std::string> nextName(const FileDialogOptions& options);
};

// A clipboard in memory (the default one, and the one tests use).
class MemoryClipboard : public Clipboard {
public:
    bool hasText() const override { return has_; }
    std::string text() const override { return text_; }
    void setText(const std::string& utf8, const std::string& html = {}) override
    {
        text_ = utf8;
        html_ = html;
        has_ = true;
    }
    const std::string& html() const { return html_; }
    void clear()
    {
        text_.clear();
        html_.clear();
        has_ = false;
    }

private:
    std::string text_;
    std::string html_;
    bool has_ = false;
};

// The services in use. Never null: NullUiServices and a MemoryClipboard are
// installed by default. The caller keeps ownership; nullptr restores the default.
UiServices& uiServices();
void setUiServices(UiServices* services);
Clipboard& clipboard();
void setClipboard(Clipboard* board);

} // namespace atov
