/*
 * Opens, starts and saves source texts for one TEditEngine, with every prompt and file chooser
 * going through UiServices. Saving first copies an existing file to its ".BAK" and then writes
 * with the engine's SaveToFile. If the copy fails, the text goes to "ruksave.rut" in the same
 * folder and the engine stays modified. Commands that replace the text call SaveChanges first and
 * stop if it fails. SetCurrentFilename moves the chooser folder and raises OnFileChange; Save
 * calls it before writing.
 */
#include "ide/editor/FileCommands.h"

#include "platform/Settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atov {

namespace {

bool fileExists(const std::string& name)
{
    struct stat st;
    // Only regular files count, so a folder name is "missing": OpenFile refuses it and
    // BackupAndSave makes no backup for it.
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& name)
{
    // For example, "src/a.tov" gives "src", "/a.tov" gives "/" and "a.tov" gives ".".
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool hasBakExtension(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder name, so "x.BAK/f" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = name.substr(dot);
    // The extension keeps its dot, so size 4 means a dot and three letters, matched in either
    // case.
    return ext.size() == 4 && (ext[1] == 'B' || ext[1] == 'b') && (ext[2] == 'A' || ext[2] == 'a') &&
           (ext[3] == 'K' || ext[3] == 'k');
}

// Copies `from` to `to` (replacing it), keeping the permission bits.
bool copyFile(const std::string& from, const std::string& to, std::string* error)
{
    std::string data;
    if (!readWholeFile(from, data, error))
        return false;
    ::unlink(to.c_str());
    if (!writeFileAtomic(to, data, error))
        return false;
    struct stat st;
    // If stat fails, chmod is skipped and the copy keeps whatever mode the write gave it.
    if (::stat(from.c_str(), &st) == 0)
        ::chmod(to.c_str(), st.st_mode & 07777);
    return true;
}

} // namespace

std::string BackupName(const std::string& fileName)
{
    std::size_t slash = fileName.rfind('/');
    std::size_t dot = fileName.rfind('.');
    // Appends ".BAK" when there is no real extension: "notes" gives "notes.BAK". A leading dot
    // also counts as no extension, because npos + 1 wraps to 0: ".profile" gives ".profile.BAK".
    // Otherwise "src/a.tov" gives "src/a.BAK".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return fileName + ".BAK";
    return fileName.substr(0, dot) + ".BAK";
}

TSaveResult BackupAndSave(TEditEngine& engine, const std::string& name, UiServices& ui)
{
    TSaveResult result;
    std::string target = name;
    // A ".BAK" file gets no backup, since it would be copied onto itself.
    if (fileExists(name) && !hasBakExtension(name)) {
        std::string error;
        if (!copyFile(name, BackupName(name), &error)) {
            // The copy's error text is dropped; the user only sees the fallback warning.
            target = folderOf(name) + "/" + kRukSaveName;
            ::unlink(target.c_str());
            result.ToRukSave = true;
            ui.messageBox("File is open by another program.\r\nResults saved to: " + target, "", MsgKind::Warning,
                          MsgButtons::Ok);
        }
    }
    std::string error;
    if (!engine.SaveToFile(target, &error)) {
        result.Error = error;
        ui.messageBox("Cannot save the file " + target + ".\r\n" + error, "", MsgKind::Error, MsgButtons::Ok);
        return result;
    }
    result.WrittenTo = target;
    // SaveToFile has just set Filename to ruksave.rut and cleared IsModified, so both are restored
    // here and OnChange is raised.
    if (result.ToRukSave) {
        // The named file still holds the old text.
        engine.IsModified = true;
        engine.Filename = name;
        engine.Changed();
        return result;
    }
    result.Saved = true;
    return result;
}

void TEditorFiles::SetCurrentFilename(const std::string& name)
{
    // FileChange is only ever set here, never cleared.
    if (name != CurrentFile)
        FileChange = true;
    CurrentFile = name;
    if (!name.empty()) {
        // The file's folder becomes the one choosers start in and relative
        // names are read in (the process's working directory stays).
        Ui().setCurrentFolder(folderOf(name));
    }
    if (OnFileChange)
        OnFileChange();
}

bool TEditorFiles::SaveChanges()
{
    if (!engine_.IsModified)
        return true;
    // Any answer but Yes or No, such as Cancel, returns false so the caller stops.
    switch (Ui().messageBox("Save Changes?", "", MsgKind::Confirmation, MsgButtons::YesNoCancel)) {
    case MsgAnswer::Yes: return SaveHandler();
    case MsgAnswer::No: return true;
    default: return false;
    }
}

bool TEditorFiles::OpenFile(const std::string& name)
{
    // The file's existence is checked before the save prompt, so a missing file never asks to
    // save.
    if (!fileExists(name)) {
        Ui().messageBox("File Does Not Exist.", "", MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    if (!SaveChanges())
        return false;
    return LoadSourceFile(name);
}

bool TEditorFiles::OpenHandler()
{
    FileDialogOptions o = OpenDialog;
    if (!CurrentFile.empty())
        o.fileName = CurrentFile;
    auto name = Ui().chooseOpenFile(o);
    if (!name)
        return false;
    return OpenFile(*name);
}

bool TEditorFiles::LoadSourceFile(const std::string& name)
{
    std::string error;
    if (!engine_.LoadFromFile(name, &error)) {
        Ui().messageBox("Cannot open the file " + name + ".\r\n" + error, "", MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // A file with wide characters still loads; the warning is only shown.
    if (engine_.Buffer().HadWideChars)
        Ui().messageBox("The file " + name +
                           " holds characters outside the editor's character set.\r\nIt is opened read-only.",
                       "", MsgKind::Warning, MsgButtons::Ok);
    SetCurrentFilename(name);
    engine_.IsModified = false;
    if (OnNewText)
        OnNewText();
    if (OnStatus)
        OnStatus();
    return true;
}

bool TEditorFiles::NewHandler()
{
    if (!SaveChanges())
        return false;
    engine_.ClearBuffer();
    engine_.Filename.clear();
    engine_.IsModified = false;
    SetCurrentFilename("");
    engine_.Changed();
    if (OnNewText)
        OnNewText();
    if (OnStatus)
        OnStatus();
    return true;
}

TSaveResult TEditorFiles::Save(const std::string& name)
{
    // CurrentFile takes the new name even when the save fails.
    SetCurrentFilename(name);
    TSaveResult r = BackupAndSave(engine_, name, Ui());
    if (OnStatus)
        OnStatus();
    // Focus returns after a diversion to ruksave.rut too, but OnSaveAs runs only for a true save.
    if (r.Saved || r.ToRukSave) {
        if (OnFocusView)
            OnFocusView();
    }
    if (r.Saved && OnSaveAs)
        OnSaveAs();
    return r;
}

bool TEditorFiles::SaveHandler()
{
    if (CurrentFile.empty())
        return SaveAsHandler();
    // A save diverted to ruksave.rut returns false, so SaveChanges callers stop.
    return Save(CurrentFile).Saved;
}

bool TEditorFiles::SaveAsHandler()
{
    FileDialogOptions o = SaveDialog;
    if (!CurrentFile.empty())
        o.fileName = CurrentFile;
    auto name = Ui().chooseSaveFile(o);
    if (!name)
        return false;
    return Save(*name).Saved;
}

} // namespace atov
