#pragma once
// Fixed texts and small naming rules of the main window.
#include <string>
#include <utility>
#include <vector>

namespace atov::ide {

inline constexpr const char* ProgramTitle = "A-TOV32";
inline constexpr const char* IDEIniName = "TOVIDE32.ini";
inline constexpr const char* SourceIniName = "TOVEdit1.ini";
inline constexpr const char* IncludeIniName = "TOVEdit2.ini";

inline constexpr const char* MsgAlreadyRunning = "A Program is already running.\r\nWould you like to Terminate?.";
inline constexpr const char* MsgInDebugMode = "In debug mode. Close debugger to compile.";
inline constexpr const char* MsgNoProgram = "No Program";
inline constexpr const char* MsgCompileErrorsNoDebug = "Compile Errors, Cannot Debug.";
inline constexpr const char* MsgSaveSourceChanges = "Save Source Changes?";
inline constexpr const char* MsgSaveChanges = "Save Changes?";
inline constexpr const char* MsgBlankSearch = "The search string cannot be blank.";

// "NAME has Changed\r\nSave changes?" for an editor's file.
std::string SaveByEditorPrompt(const std::string& fileName);

// Window caption: "A-TOV32 - NAME" plus " [Running]" during a run.
std::string MainCaption(const std::string& mainFile, bool running);
// Main tab: "Main - NAME".
std::string MainTabCaption(const std::string& mainFile);

// The include line of the intrinsic declarations, and a new program's text.
std::string GetIntrinsicsDeclaration();
std::string GetTOVPrototype();

// ".tov" added when there is no extension; made absolute against the
// folder given (the process's folder when none) when it has no folder.
std::string NormalizeFilename(const std::string& name, const std::string& folder = {});

// Absolute, cleaned, symlinks resolved as far as the path exists: the one
// identity of a file in editors and histories.
std::string CanonicalPath(const std::string& name);

// The block around `column` of `line` up to the nearest delimiter (control
// characters, blank, ";") on either side, as [from, to). Open File At Cursor.
std::pair<int, int> FileBlockAt(const std::string& line, int column);

// The word (letters, digits, "_") at or next to `column` of `line`; empty
// when the position touches none.
std::string WordAt(const std::string& line, int column);

// Editor hints skip words inside comments: the row holds at least `column`
// characters and either the first double backslash lies wholly before the column or an
// odd number of backslashes stands before it.
bool InsideComment(const std::string& line, int column);

// The intrinsic hint for a word: "Intrinsic: #N PROTOTYPE", or empty.
std::string IntrinsicHint(const std::string& word);

// Splits a command line the way a shell does for plain words: blanks
// separate, single quotes keep everything, double quotes keep all but
// backslash escapes of \" \\ $ and `, a backslash outside quotes escapes
// the next character. Returns false for an unterminated quote.
bool SplitCommandLine(const std::string& line, std::vector<std::string>& words);

// The external editor's command: the configured template split into words,
// "%f" replaced by the file's full name and "%l" by the 1-based row; with no
// "%f" anywhere the file name is appended. Empty when the template is blank
// or malformed.
std::vector<std::string> ExternalEditorCommand(const std::string& pattern, const std::string& file, int row1);

// What tells a changed file: modification time (nanoseconds), size, inode.
struct FileStamp {
    bool exists = false;
    long long mtimeNs = 0;
    long long size = 0;
    unsigned long long inode = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// The folder part of a path ("" when none).
std::string FolderOf(const std::string& path);

} // namespace atov::ide
