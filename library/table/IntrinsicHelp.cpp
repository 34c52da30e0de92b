/*
 * Reads the line-oriented help page text into TIntrinsicHelp records and renders a record as
 * Markdown, plain text or HTML. A Reader walks each file line by line and keeps the current group,
 * page and section as state. A "== " line closes the open page and opens one bound to the
 * intrinsic's table number, "-- " switches section, and other lines feed that section's text or
 * argument list; any mis-shaped line becomes a "file:line: ..." problem. ParseIntrinsicHelp runs
 * one Reader over all files and orders the pages by number, and store() does this once for the
 * embedded files and indexes the result by slot for every lookup and renderer.
 */
#include "library/table/IntrinsicHelp.h"
#include "library/table/IntrinsicTable.h"
#include "platform/NoCase.h"

#include <span>

namespace atov {

// The page files built into the library (generated from help/*.txt).
std::span<const TIntrinsicHelpFile> EmbeddedIntrinsicHelp();

namespace {

// Drops blanks, tabs and carriage returns from the end, so files with CR LF line ends read the
// same as files with LF ends.
std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The front loop strips only blanks and tabs; a carriage return matters only at the end, where
// trimRight has already removed it.
std::string_view trim(std::string_view s)
{
    s = trimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Free text: lines joined by blanks, a blank line kept as a paragraph break
// ("\n\n"); leading and trailing blank lines dropped.
void addTextLine(std::string& text, std::string_view line)
{
    // Trimming first keeps the indentation of continued argument lines out of the joined text.
    line = trim(line);
    // A blank line adds at most one "\n\n" and none to empty text, so runs of blank lines collapse
    // and leading ones vanish: lines "a", "", "", "b" give "a\n\nb".
    if (line.empty()) {
        if (!text.empty() && !text.ends_with("\n\n"))
            text += "\n\n";
        return;
    }
    // Lines of one paragraph are joined by a single blank: "a" then "b" give "a b"; after a break
    // the line starts the new paragraph directly.
    if (!text.empty() && !text.ends_with("\n\n"))
        text += ' ';
    text += line;
}

// Removes the break that trailing blank lines left behind, so "a\n\n" becomes "a".
void finishText(std::string& text)
{
    while (text.ends_with('\n'))
        text.pop_back();
}

enum class Section { Summary, Arguments, Result, Errors, Example };

// Writes into caller-owned vectors; page_ points into pages_, so pages_ must not reallocate while
// a file is read, which is why ParseIntrinsicHelp reserves room first.
class Reader {
public:
    Reader(std::vector<TIntrinsicHelp>& pages, std::vector<std::string>& problems) : pages_(pages), problems_(problems) {}

    void read(const TIntrinsicHelpFile& file)
    {
        // File name, group and open page are reset per file, so a group never carries over into
        // the next file.
        file_ = std::string(file.Name);
        group_.clear();
        page_ = nullptr;
        std::string_view text = file.Text;
        int lineNo = 0;
        while (!text.empty()) {
            // A last line without '\n' is still read, and a final '\n' yields no extra empty line
            // because the loop stops once text is empty: "a\nb\n" gives two lines.
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            ++lineNo;
            readLine(trimRight(line), lineNo);
        }
        // Closes the last page of the file, which no following header would close.
        finishPage();
    }

private:
    // Messages take the form "help.txt:12: text outside a page".
    void problem(int lineNo, const std::string& what) { problems_.push_back(file_ + ":" + std::to_string(lineNo) + ": " + what); }

    void readLine(std::string_view line, int lineNo)
    {
        // The previous page is finished before page_ moves on, so its text is trimmed and its
        // "None." check runs.
        if (line.starts_with("== ")) {
            finishPage();
            startPage(trim(line.substr(3)), lineNo);
            return;
        }
        if (line.starts_with("@group ")) {
            finishPage();
            // group_ is copied into each page when startPage opens it, so only pages after this
            // line get the new title.
            group_ = std::string(trim(line.substr(7)));
            return;
        }
        if (line.starts_with("-- ")) {
            if (!page_) {
                problem(lineNo, "a section outside a page");
                return;
            }
            startSection(trim(line.substr(3)), lineNo);
            return;
        }
        // Before the first page, and after a header that named no known intrinsic, blank and '#'
        // lines pass silently and every other line is reported.
        if (!page_) {
            if (!trim(line).empty() && !line.starts_with('#'))
                problem(lineNo, "text outside a page");
            return;
        }
        // Tested before the '#' check so example lines that start with '#' are kept; lines keep
        // their indentation and blank lines, since only trimRight was applied.
        if (section_ == Section::Example) {
            page_->Example += line;
            page_->Example += '\n';
            return;
        }
        if (line.starts_with('#'))
            return;
        switch (section_) {
        case Section::Summary:
            addTextLine(page_->Summary, line);
            break;
        case Section::Result:
            addTextLine(page_->Result, line);
            break;
        case Section::Errors:
            addTextLine(page_->Errors, line);
            break;
        case Section::Arguments:
            readArgument(line, lineNo);
            break;
        case Section::Example:
            break;
        }
    }

    // Blank lines are skipped, so arguments have no paragraph breaks; the indentation test uses
    // the line before trimming.
    void readArgument(std::string_view line, int lineNo)
    {
        if (trim(line).empty())
            return;
        if (line.front() == ' ' || line.front() == '\t') {
            if (page_->Arguments.empty())
                problem(lineNo, "a continued argument without one above");
            else
                addTextLine(page_->Arguments.back().Text, line);
            return;
        }
        // Only remembered here; finishPage reports it if the same page also lists arguments.
        if (trim(line) == "None.") {
            noArguments_ = true;
            return;
        }
        // The split is at the first ": ", so "X: a: b" gives name "X" and text "a: b".
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) {
            problem(lineNo, "an argument line without \"NAME: \"");
            return;
        }
        page_->Arguments.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 2)))});
    }

    void startPage(std::string_view name, int lineNo)
    {
        // Matched case-insensitively against table names only; the alias KeyHit is not accepted as
        // a page header.
        const int inx = NameToIntrinNumber(name);
        if (inx < 0) {
            problem(lineNo, "no intrinsic is named " + std::string(name));
            return;
        }
        // Scans every page this Reader has made, so a second page for a number is caught even in
        // another file; on either problem page_ stays null.
        for (const TIntrinsicHelp& p : pages_)
            if (p.Inx == inx) {
                problem(lineNo, "a second page for " + std::string(name));
                return;
            }
        pages_.push_back({});
        page_ = &pages_.back();
        page_->Inx = inx;
        // Name and prototype come from the table, so the page shows the table's spelling whatever
        // case the header used.
        page_->Name = IntrinArray[static_cast<std::size_t>(inx)].Name;
        page_->Prototype = GetProtoType(inx, true);
        page_->Group = group_;
        // Lines after the header go to Summary until the first "-- " line.
        section_ = Section::Summary;
        noArguments_ = false;
        startLine_ = lineNo;
    }

    // Each known name selects its section and points seen at the page's matching Has flag;
    // "Summary" is not among them. An unknown name is reported and section_ is left as it was, so
    // following lines still go to the previous section.
    void startSection(std::string_view name, int lineNo)
    {
        bool* seen = nullptr;
        if (name == "Arguments")
            section_ = Section::Arguments, seen = &page_->HasArguments;
        else if (name == "Result")
            section_ = Section::Result, seen = &page_->HasResult;
        else if (name == "Errors")
            section_ = Section::Errors, seen = &page_->HasErrors;
        else if (name == "Example")
            section_ = Section::Example, seen = &page_->HasExample;
        else {
            problem(lineNo, "an unknown section " + std::string(name));
            return;
        }
        // A repeated section is reported but still read, and its lines append to what the first
        // one gave.
        if (*seen)
            problem(lineNo, "a second " + std::string(name) + " section");
        *seen = true;
    }

    void finishPage()
    {
        if (!page_)
            return;
        finishText(page_->Summary);
        finishText(page_->Result);
        finishText(page_->Errors);
        for (TIntrinsicArgHelp& a : page_->Arguments)
            finishText(a.Text);
        // Keeps one final '\n' and drops leading blank lines: "\n\nfoo\n\n\n" becomes "foo\n", and
        // an example of only blank lines becomes empty.
        while (page_->Example.ends_with("\n\n"))
            page_->Example.pop_back();
        while (page_->Example.starts_with('\n'))
            page_->Example.erase(0, 1);
        // Reported at the page's header line, kept in startLine_.
        if (noArguments_ && !page_->Arguments.empty())
            problem(startLine_, page_->Name + " has arguments and \"None.\"");
        // With page_ cleared, a later "-- " line is reported as outside a page.
        page_ = nullptr;
    }

    std::vector<TIntrinsicHelp>& pages_;
    std::vector<std::string>& problems_;
    std::string file_, group_;
    TIntrinsicHelp* page_ = nullptr;
    Section section_ = Section::Summary;
    bool noArguments_ = false;
    int startLine_ = 0;
};

// bySlot holds, for each intrinsic number, a pointer into pages, or null when the number has no
// page.
struct Store {
    std::vector<TIntrinsicHelp> pages;
    std::vector<std::string> problems;
    const TIntrinsicHelp* bySlot[IntCnt] = {};
};

const Store& store()
{
    // Built once on first use; returning st moves its vector, whose elements keep their addresses,
    // so the bySlot pointers still point into s.pages.
    static const Store s = [] {
        Store st;
        const std::span<const TIntrinsicHelpFile> files = EmbeddedIntrinsicHelp();
        // Problems in the embedded files are kept in the store and reach callers through
        // IntrinsicHelpProblems.
        st.pages = ParseIntrinsicHelp({files.begin(), files.end()}, st.problems);
        for (const TIntrinsicHelp& p : st.pages)
            st.bySlot[p.Inx] = &p;
        return st;
    }();
    return s;
}

// The paragraphs ("\n\n" between them) of free text.
std::vector<std::string_view> splitParagraphs(std::string_view text)
{
    // Always gives at least one element: "a\n\nb" gives "a" and "b", and empty text gives one
    // empty paragraph.
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t end = text.find("\n\n");
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return out;
        text.remove_prefix(end + 2);
    }
}

// Each paragraph followed by `lineEnd`.
std::string paragraphs(const std::string& text, const char* lineEnd)
{
    // With lineEnd "\n", "a\n\nb" becomes "a\nb\n"; empty text gives lineEnd alone.
    std::string out;
    for (std::string_view p : splitParagraphs(text))
        (out += p) += lineEnd;
    return out;
}

std::string html(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string htmlParagraphs(const std::string& text)
{
    // Empty text gives a single empty "<p></p>".
    std::string out;
    for (std::string_view p : splitParagraphs(text))
        out += "<p>" + html(p) + "</p>";
    return out;
}

} // namespace

std::vector<TIntrinsicHelp> ParseIntrinsicHelp(const std::vector<TIntrinsicHelpFile>& files, std::vector<std::string>& problems)
{
    std::vector<TIntrinsicHelp> pages;
    // Duplicate numbers are refused, so there is at most one page per number, never more than
    // IntCnt.
    pages.reserve(IntCnt); // pointers into it stay valid while reading
    Reader reader(pages, problems);
    for (const TIntrinsicHelpFile& f : files)
        reader.read(f);
    // Moves pages into number order; each number has at most one page, so each page is moved once
    // and the moved-from entries in pages are dropped.
    std::vector<TIntrinsicHelp> ordered;
    for (int i = 0; i < IntCnt; ++i)
        for (TIntrinsicHelp& p : pages)
            if (p.Inx == i)
                ordered.push_back(std::move(p));
    return ordered;
}

std::optional<TIntrinsicHelp> IntrinsicHelp(int inx)
{
    // The range test comes before indexing bySlot; the page is returned as a copy of the stored
    // one.
    if (inx < 0 || inx >= IntCnt || !store().bySlot[inx])
        return std::nullopt;
    return *store().bySlot[inx];
}

std::optional<TIntrinsicHelp> IntrinsicHelp(std::string_view name)
{
    int inx = NameToIntrinNumber(name);
    // Aliases are tried only when no table name matches; with no match inx stays -1 and the call
    // below gives nothing.
    if (inx < 0)
        for (const TIntrinAlias& a : IntrinAlias)
            if (EqualNoCase(name, a.Name))
                inx = a.Inx;
    return IntrinsicHelp(inx);
}

const std::vector<TIntrinsicHelp>& IntrinsicHelpPages() { return store().pages; }

const std::vector<std::string>& IntrinsicHelpProblems() { return store().problems; }

std::string IntrinsicHelpMarkdown(const TIntrinsicHelp& page)
{
    // An empty Summary adds only the blank line.
    std::string md = "```\n" + page.Prototype + "\n```\n\n" + paragraphs(page.Summary, "\n\n");
    md += "**Arguments**\n\n";
    // Pages without arguments show "None." instead of a list; a list gets one blank line after it.
    if (page.Arguments.empty())
        md += "None.\n\n";
    for (const TIntrinsicArgHelp& a : page.Arguments)
        md += "- `" + a.Name + "`: " + a.Text + "\n";
    if (!page.Arguments.empty())
        md += "\n";
    md += "**Result**\n\n" + paragraphs(page.Result, "\n\n");
    md += "**Errors**\n\n" + paragraphs(page.Errors, "\n\n");
    // Each stored Example line ends in '\n', so a non-empty example puts the closing fence on its
    // own line; an empty one gives "```\n```".
    md += "**Example**\n\n```\n" + page.Example + "```\n";
    return md;
}

std::string IntrinsicHelpText(const TIntrinsicHelp& page)
{
    // Argument lines are indented by two blanks; Result and Errors paragraphs end in single
    // newlines, so Result "int.\n\nNone." gives "Result: int.\nNone.\n".
    std::string t = page.Prototype + "\n\n" + paragraphs(page.Summary, "\n\n");
    t += "Arguments:\n";
    if (page.Arguments.empty())
        t += "  None.\n";
    for (const TIntrinsicArgHelp& a : page.Arguments)
        t += "  " + a.Name + ": " + a.Text + "\n";
    t += "\nResult: " + paragraphs(page.Result, "\n");
    t += "\nErrors: " + paragraphs(page.Errors, "\n");
    t += "\nExample:\n" + page.Example;
    return t;
}

std::string IntrinsicHelpHtml(const TIntrinsicHelp& page)
{
    // Every text field is escaped; the example goes into pre so its line breaks and indentation
    // show.
    std::string h = "<p><code><b>" + html(page.Prototype) + "</b></code></p>";
    h += htmlParagraphs(page.Summary);
    h += "<h3>Arguments</h3>";
    if (page.Arguments.empty())
        h += "<p>None.</p>";
    else {
        h += "<table cellpadding=\"3\" cellspacing=\"0\">";
        for (const TIntrinsicArgHelp& a : page.Arguments)
            h += "<tr><td valign=\"top\"><code>" + html(a.Name) + "</code></td><td>" + html(a.Text) + "</td></tr>";
        h += "</table>";
    }
    h += "<h3>Result</h3>" + htmlParagraphs(page.Result);
    h += "<h3>Errors</h3>" + htmlParagraphs(page.Errors);
    h += "<h3>Example</h3><pre>" + html(page.Example) + "</pre>";
    return h;
}

// Stops at the first '.' or ':' followed by a blank, a newline or the end; the mark becomes '.',
// so "Reads a byte: waits" gives "Reads a byte.", while "1.5" does not split. With neither, the
// whole summary is returned.
std::string IntrinsicHelpFirstSentence(const TIntrinsicHelp& page)
{
    const std::string& s = page.Summary;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] == '.' || s[i] == ':') && (i + 1 == s.size() || s[i + 1] == ' ' || s[i + 1] == '\n'))
            return s.substr(0, i) + ".";
    return s;
}

} // namespace atov
