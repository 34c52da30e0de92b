#pragma once
// The file commands of a source editor (open, new, save, save as, backup),
// without a toolkit: prompts and choosers go through UiServices.
#include "ide/editor/EditEngine.h"
#include "platform/UiServices.h"

#include <functional>
#include <string>

namespace atov {

inline constexpr const char* kRukSaveName = "ruksave.rut";
inline constexpr const char* kSourceFilter = "tov Source|*.tov|Any File (*.*)|*.*";

// The backup name: the file name with its extension replaced by ".BAK".
std::string BackupName(const std::string& fileName);

// What BackupAndSave did.
struct TSaveResult {
    bool Saved = false;      // the text is in the named file
    bool ToRukSave = false;  // the text went to "ruksave.rut" instead
    std::string WrittenTo;   // the file actually written
    std::string Error;       // the system's reason when nothing was written
};

// Saves `engine`'s text to `name`: an existing file is first copied to its
// ".BAK" (except when it is itself a ".BAK"); when that fails the text goes
// to "ruksave.rut" in the same folder with a warning. A failed write is
// reported with the system's reason. The modified flag is cleared only when
// the text reached the named file.
TSaveResult BackupAndSave(TEditEngine& engine, const std::string& name, UiServices& ui);

class TEditorFiles {
public:
    // `ui` null: the services installed at the time of each call.
    explicit TEditorFiles(TEditEngine& engine, UiServices* ui = nullptr) : engine_(engine), ui_(ui) {}

    std::string CurrentFile;
    bool FileChange = false;
    // The choosers' settings; the owner may change them (filter, folder, the
    // name offered for a text that has none). The current file, when there is
    // one, is always the name offered.
    FileDialogOptions OpenDialog{"Open", "", "", kSourceFilter, "tov"};
    FileDialogOptions SaveDialog{"Save As", "", "", kSourceFilter, "tov"};
    std::function<void()> OnFileChange;
    std::function<void()> OnSaveAs;
    std::function<void()> OnStatus;   // refresh the status display
    std::function<void()> OnNewText;  // another text was loaded, or a new one begun
    std::function<void()> OnFocusView;

    void SetCurrentFilename(const std::string& name);
    // "Save Changes?" when modified: Cancel fails, Yes saves first.
    bool SaveChanges();
    bool OpenFile(const std::string& name);
    bool OpenHandler();
    bool LoadSourceFile(const std::string& name);
    bool NewHandler();
    bool SaveHandler();
    bool SaveAsHandler();
    TSaveResult Save(const std::string& name);

    UiServices& Ui() { return ui_ ? *ui_ : uiServices(); }

private:
    TEditEngine& engine_;
    UiServices* ui_;
};

} // namespace atov
