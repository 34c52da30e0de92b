#pragma once
// Debug info files (".dbg"): the watches, breakpoints and heap-analysis
// entries as XML. Root "TOVDebug" (Version "1.0") with "Watches",
// "BreakPoints" and "HeapArray"; every value is an element holding one
// child named by its type: <Line><Integer>4</Integer></Line>. A breakpoint
// with a condition or a hit limit holds "Condition" and "HitLimit" after its
// "PC"; breakpoints without them are written as before they existed. A watch
// that is a data breakpoint holds "BreakOnChange" after its "UserFormat"
// (only then).
#include "debugger/Breakpoints.h"
#include "debugger/HeapInfo.h"
#include "debugger/WatchTypes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

struct TDebugInfo {
    WatchArray Watches;
    std::vector<TBreakInfo> Breaks;
    HeapInfoArray Heap;
    // Which lists the file held (a list it lacks stays as it was).
    bool HasWatches = false, HasBreaks = false, HasHeap = false;
    bool operator==(const TDebugInfo&) const = default;
};

// Files larger than this are refused.
constexpr std::size_t MaxDebugInfoSize = 16u << 20;

// The document text (UTF-8, indented, with an XML declaration).
std::string DebugInfoText(const WatchArray& Watches, const std::vector<TBreakInfo>& Breaks,
                          const HeapInfoArray& Heap);
// Parses a whole document into Out; false with Error on a bad document
// ("Empty File", "Expected Integer. Found: String", "Dim: ..."). LineToPC
// gives each breakpoint its address afresh (-1 when its file has no code);
// without it the breakpoints keep PC -1.
bool ParseDebugInfo(std::string_view Text, TDebugInfo& Out, std::string& Error,
                    const std::function<std::int32_t(const std::string&, std::int32_t)>& LineToPC = {});

// The same on files; Error names the problem (the file name is the caller's).
bool SaveXMLDebugInfo(const std::string& FileName, const WatchArray& Watches, const std::vector<TBreakInfo>& Breaks,
                      const HeapInfoArray& Heap, std::string& Error);
bool LoadXMLDebugInfo(const std::string& FileName, TDebugInfo& Out, std::string& Error,
                      const std::function<std::int32_t(const std::string&, std::int32_t)>& LineToPC = {});

// What "Save Debug Info" proposes: the main file with ".dbg", else "DebugInfo.dbg".
std::string DefaultDebugInfoName(const std::string& MainFile);
constexpr const char* DebugInfoFilter = "Debug Info Files|*.dbg|Any File|*.*";

} // namespace atov
