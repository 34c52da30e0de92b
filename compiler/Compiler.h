#pragma once
// The compiler's public interface: the message and source records, the
// library list, and the single-call forms that compile a main text (with its
// include files and the internal includes) into I2L code text. A caller that
// needs what the compile leaves behind (the code map) uses Compile()
// (compiler/Compilation.h).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

enum TSourceType { stMain = 0, stInclude = 1, stInternalInclude = 2 };

// A position in a source: 0-based line (carriage returns read so far) and
// column (printable characters and tabs read on the line).
struct TSourceInfo {
    std::string Filename;
    TSourceType SourceType = stMain;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

enum TTOVMessageType { xmError = 0, xmWarning = 1, xmInfo = 2, xmRuntime = 3, xmSearch = 4 };

struct TMessageInfo {
    TTOVMessageType MessageType = xmInfo;
    std::int32_t ErrorNumber = 0;
    std::string Description;
    std::int32_t SearchCol1 = 0;
    std::int32_t SearchCol2 = 0;
    TSourceInfo Info;
};

// Receives every error, warning and information line. Set Continue to false
// to stop the compile (errors and warnings only).
using TMessageHandler = std::function<void(TMessageInfo& Msg, bool& Continue)>;

class CodeMap;
enum TCompEventType { etCompileStart = 0, etCompileEnd = 1, etAfterVarDec = 2, etProcedureEnd = 3 };
// Marks in a compile; SoFar is the code map of the compile in progress (its
// user types, sources and symbol dump as far as they are made).
using TCompileEvent = std::function<void(TCompEventType Event, const std::string& ProcName, const CodeMap& SoFar)>;

// A text compiled before the main text, as if included (the generated
// intrinsic declarations "ATOVCodes.tov", then the enabled library files).
struct TInternalInclude {
    std::string FileStr;
    std::string Title;
};

// The library list: folders searched for include files (ltPath) and files
// compiled as internal includes by the IDE (ltFile).
enum TLibType { ltFile = 0, ltPath = 1 };
struct TLibInfo {
    bool Enabled = true;
    TLibType LibType = ltPath;
};
struct TLibEntry {
    std::string Path;
    TLibInfo Info;
};

// The title under which the generated intrinsic declarations are offered.
inline constexpr const char* kIntrinsicDeclarationsTitle = "ATOVCodes.tov";

// Compiles Source (the main text, named "Main"). The internal includes are
// read first, in order. Messages arrive through Handler (may be empty: then
// errors are only counted). Returns the number of errors; on any error, or
// when the compile was stopped by the handler or by the end of input inside a
// block or string, I2LCode is empty and the result is at least 1.
std::int32_t DoTOVCompile(const std::string& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler,
                          const TCompileEvent& CompileEvent = {});
// The same, taking the text over instead of copying it (large sources).
std::int32_t DoTOVCompile(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                          std::string& I2LCode, const TMessageHandler& Handler,
                          const TCompileEvent& CompileEvent = {});

// Receives the code text in pieces, in order (see DoTOVCompileTo).
using TCodeSink = std::function<void(std::string_view Piece)>;
// Compiles as DoTOVCompile, but hands the code text to Sink in pieces while
// it is made instead of returning it whole, so that a large program's text is
// never held at once. The pieces make up the same text. Pieces are handed
// over before the compile is known to succeed: keep them only when the
// result is 0.
std::int32_t DoTOVCompileTo(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                            const TCodeSink& Sink, const TMessageHandler& Handler,
                            const TCompileEvent& CompileEvent = {});

// The full text of error or warning N as the compiler reports it (empty for
// unknown numbers).
std::string ErrorText(int N);
std::string WarningText(int N);

} // namespace atov
