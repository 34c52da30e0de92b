#pragma once
// The help page of every intrinsic: what it does, its arguments and result,
// the errors it raises and a short example program. The pages are written in
// text files under library/table/help/ (one file per group of intrinsics),
// built into the library, and read once, on first use. The IDE's help
// window, the editor's completion details and the language server's hovers
// all take their text from here.
//
// The page file format (a line's first characters decide):
//   @group TITLE      the group of the pages that follow (once, at the top)
//   == NAME           starts the page of the intrinsic NAME; the lines up to
//                     the first section are its summary
//   -- Arguments      one argument a line: "NAME: what it is"; a line that
//                     starts with a blank continues the one above; "None."
//                     when the intrinsic takes none
//   -- Result         free text ("None." when there is none)
//   -- Errors         free text
//   -- Example        a program, kept as written
//   #                 a comment line (outside examples)
// Blank lines inside summary, result and errors separate paragraphs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

struct TIntrinsicArgHelp {
    std::string Name; // as the page names it ("X", "addr Width")
    std::string Text; // type, range and meaning
};

struct TIntrinsicHelp {
    int Inx = -1;                           // the intrinsic number
    std::string Name;                       // the table's name
    std::string Prototype;                  // the table's prototype with result: the page's first line
    std::string Group;                      // the group title ("Files", "3D viewer", ...)
    std::string Summary;                    // what it does, in a sentence or two
    std::vector<TIntrinsicArgHelp> Arguments; // in call order; empty when it takes none
    std::string Result;                     // type and range, or "None."
    std::string Errors;                     // the errors it raises, or "None."
    std::string Example;                    // a short program (CR LF free, "\n" line ends)
    // Which sections the page file gave (a page without one is incomplete).
    bool HasArguments = false, HasResult = false, HasErrors = false, HasExample = false;
};

// The page of the intrinsic named Name (any case; the alias KeyHit gives the
// page of ChkKey); nothing when there is no such intrinsic or no page.
std::optional<TIntrinsicHelp> IntrinsicHelp(std::string_view name);
// The page of intrinsic number Inx; nothing for an empty slot or no page.
std::optional<TIntrinsicHelp> IntrinsicHelp(int inx);
// Every page, in slot order (read once; the reference stays valid).
const std::vector<TIntrinsicHelp>& IntrinsicHelpPages();

// What the page files held that could not be read as pages: one message a
// problem ("groups.txt:12: ..."); empty when all is well.
const std::vector<std::string>& IntrinsicHelpProblems();

// The page as Markdown (prototype in a code block, sections as headings):
// for hovers and completion details that show Markdown.
std::string IntrinsicHelpMarkdown(const TIntrinsicHelp& page);
// The page as plain text, for places that show no markup.
std::string IntrinsicHelpText(const TIntrinsicHelp& page);
// The page as an HTML fragment (the prototype first, then the sections),
// for a help viewer to put inside its own page.
std::string IntrinsicHelpHtml(const TIntrinsicHelp& page);
// The first sentence of the summary, for lists and short hints.
std::string IntrinsicHelpFirstSentence(const TIntrinsicHelp& page);

// Reads page files (for tests): each entry is a file name and its text.
struct TIntrinsicHelpFile {
    std::string_view Name;
    std::string_view Text;
};
std::vector<TIntrinsicHelp> ParseIntrinsicHelp(const std::vector<TIntrinsicHelpFile>& files,
                                               std::vector<std::string>& problems);

} // namespace atov
