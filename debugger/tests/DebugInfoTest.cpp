// Debug info files: what is saved loads back, the layout readers rely on,
// and bad documents change nothing.
#include "debugger/DebugInfoFile.h"
#include "platform/XmlDom.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace atov;

namespace {

// Bundles the three lists that DebugInfoText writes, so each test can build them once and pass
// them together.
struct Lists {
    WatchArray watches;
    std::vector<TBreakInfo> breaks;
    HeapInfoArray heap;
};

// Only the fields the file stores are set here; Hits and anything else keep TBreakInfo's defaults,
// and an empty condition with limit 0 is what the plain breakpoints below are compared against.
TBreakInfo breakAt(const std::string& file, std::int32_t line, std::int32_t pc, const std::string& condition = {},
                   std::int32_t limit = 0)
{
    TBreakInfo b;
    b.Filename = file;
    b.Line = line;
    b.PC = pc;
    b.Condition = condition;
    b.HitLimit = limit;
    return b;
}

// The sample covers a plain watch and a custom-formatted one, a watch text with quotes, ampersand,
// angle brackets and CRLF that must survive XML escaping, and a file name with a space and a
// directory.
Lists sample()
{
    Lists l;
    TWatchInfo a;
    a.VarText = "Total";
    a.Filename = "Main";
    a.Line = 5;
    TWatchInfo b;
    b.VarText = "Table(I+1, 3) <&> \"x\"\r\n";
    b.Filename = "/src/lib util.tov";
    b.Line = 12;
    b.CustomFormat = true;
    b.UserFormat.DisplayType = dsInteger;
    b.UserFormat.Radix = nrHex;
    b.UserFormat.Digits = 3;
    b.UserFormat.ForcedArray = true;
    b.UserFormat.DisplayDims = {2, 3};
    l.watches = {a, b};
    l.breaks = {breakAt("Main", 4, 17), breakAt("/src/lib util.tov", 9, 40)};
    // For i from 0 to 29 the addresses run 100, 104, …, 216, the data type cycles through 0, 1, 2,
    // and the last field is true for odd i.
    for (int i = 0; i < 30; ++i)
        l.heap.push_back({"cell " + std::to_string(i), 100 + 4 * i, static_cast<TDataType>(i % 3), i % 2 == 1});
    return l;
}

// Calls ParseDebugInfo without a line-to-PC callback, for the tests where the binding of
// breakpoints to code does not matter.
bool parse(const std::string& text, TDebugInfo& out, std::string& error)
{
    return ParseDebugInfo(text, out, error);
}

} // namespace

TEST(DebugInfoFile, SavedListsLoadBack)
{
    const Lists l = sample();
    const std::string text = DebugInfoText(l.watches, l.breaks, l.heap);
    TDebugInfo in;
    std::string error;
    ASSERT_TRUE(ParseDebugInfo(text, in, error, [](const std::string& f, std::int32_t line) {
        return f == "Main" ? line * 10 : -1; // the other file has no code now
    })) << error;
    // Each section is flagged present because the written document has all three of them.
    EXPECT_TRUE(in.HasWatches && in.HasBreaks && in.HasHeap);
    EXPECT_EQ(in.Watches, l.watches);
    ASSERT_EQ(in.Breaks.size(), 2u);
    EXPECT_EQ(in.Breaks[0].Filename, "Main");
    EXPECT_EQ(in.Breaks[0].Line, 4);
    EXPECT_EQ(in.Breaks[0].PC, 40); // computed afresh, not the stale 17
    EXPECT_EQ(in.Breaks[1].PC, -1);
    EXPECT_EQ(in.Heap, l.heap); // all 30, though the grid shows 29

    // Through a file as well.
    const auto path = std::filesystem::temp_directory_path() / "atov_debuginfo_test.dbg";
    ASSERT_TRUE(SaveXMLDebugInfo(path.string(), l.watches, l.breaks, l.heap, error)) << error;
    TDebugInfo fromFile;
    ASSERT_TRUE(LoadXMLDebugInfo(path.string(), fromFile, error)) << error;
    EXPECT_EQ(fromFile.Heap, l.heap);
    std::filesystem::remove(path);
    // Loading a file that no longer exists returns false and leaves a message in error.
    EXPECT_FALSE(LoadXMLDebugInfo(path.string(), fromFile, error));
    EXPECT_FALSE(error.empty());
}

TEST(DebugInfoFile, Layout)
{
    const Lists l = sample();
    const std::string text = DebugInfoText(l.watches, l.breaks, l.heap);
    // rfind with position 0 only finds a match at the very start, so this checks that the text
    // begins with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    // This pins the indentation of two spaces per level and shows that each value is wrapped in an
    // element naming its type.
    EXPECT_NE(text.find("\n  <Watches Count=\"2\">\n    <Watch>\n      <VarText>\n        <String>Total</String>"),
              std::string::npos)
        << text;
    XmlElement root;
    std::string error;
    ASSERT_TRUE(ParseXml(text, root, error)) << error;
    EXPECT_EQ(root.Name, "TOVDebug");
    EXPECT_EQ(root.Attribute("Version"), "1.0");
    ASSERT_EQ(root.Children.size(), 3u);
    EXPECT_EQ(root.Children[0].Name, "Watches");
    EXPECT_EQ(root.Children[1].Name, "BreakPoints");
    EXPECT_EQ(root.Children[2].Name, "HeapArray");
    EXPECT_EQ(root.Children[1].Attribute("Count"), "2");
    EXPECT_EQ(root.Children[2].Attribute("Count"), "30");
    // Children[1] is the second watch, the custom-formatted one, so it has a UserFormat to
    // inspect.
    const XmlElement& w = root.Children[0].Children[1];
    std::string names;
    for (const XmlElement& c : w.Children) names += c.Name + " ";
    // Each name is appended with a trailing space, so the expected string ends in one too.
    EXPECT_EQ(names, "VarText Filename Line CustomFormat UserFormat ");
    const XmlElement* f = w.Child("UserFormat");
    ASSERT_TRUE(f);
    names.clear();
    for (const XmlElement& c : f->Children) names += c.Name + " ";
    // The children come in a fixed order that differs from the order the sample sets them in, and
    // RealFormat is written even though the sample never sets it.
    EXPECT_EQ(names, "DisplayType Digits Radix RealFormat ForcedArray Dimensions ");
    EXPECT_EQ(f->Child("Dimensions")->Attribute("Count"), "2");
    // The radix is stored as its integer value; nrHex gives 1.
    EXPECT_EQ(f->Child("Radix")->Child("Integer")->Text, "1");
    // Booleans are written as the text True.
    EXPECT_EQ(w.Child("CustomFormat")->Child("Boolean")->Text, "True");
    EXPECT_NE(text.find("<Line>\n        <Integer>4</Integer>\n      </Line>"), std::string::npos);
}

TEST(DebugInfoFile, ConditionsAndHitLimitsAreExtraElementsOlderReadersSkip)
{
    const Lists l = sample();
    // The four breakpoints cover a condition with a limit, a limit only, a condition only, and
    // neither; the first condition holds XML special characters and quotes.
    std::vector<TBreakInfo> breaks = {breakAt("Main", 4, 17, "(I > 2) & (A(I) # ^x) <\"&\">", 3),
                                      breakAt("Main", 6, 20, "", 7), breakAt("Main", 8, 30, "Done", 0),
                                      breakAt("Main", 9, 31)};
    const std::string text = DebugInfoText(l.watches, breaks, l.heap);
    TDebugInfo in;
    std::string error;
    // The identity callback binds each line to a PC equal to that line.
    ASSERT_TRUE(ParseDebugInfo(text, in, error, [](const std::string&, std::int32_t line) { return line; })) << error;
    ASSERT_EQ(in.Breaks.size(), 4u);
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        EXPECT_EQ(in.Breaks[i].Condition, breaks[i].Condition) << i;
        EXPECT_EQ(in.Breaks[i].HitLimit, breaks[i].HitLimit) << i;
        // Each loaded breakpoint has a Hits count of 0.
        EXPECT_EQ(in.Breaks[i].Hits, 0) << i;
    }

    // The additions sit inside each breakpoint after its PC: without them
    // the document is the one written for breakpoints that have none, so a
    // reader that knows only file, line and PC sees the same breakpoints.
    std::vector<TBreakInfo> plain = breaks;
    // Rebuilding each breakpoint with breakAt drops its condition and limit.
    for (TBreakInfo& b : plain) b = breakAt(b.Filename, b.Line, b.PC);
    const std::string old = DebugInfoText(l.watches, plain, l.heap);
    EXPECT_EQ(old.find("Condition"), std::string::npos);
    EXPECT_EQ(old.find("HitLimit"), std::string::npos);
    XmlElement root;
    ASSERT_TRUE(ParseXml(text, root, error)) << error;
    const XmlElement* list = root.Child("BreakPoints");
    ASSERT_TRUE(list);
    std::string names;
    for (const XmlElement& c : list->Children[0].Children) names += c.Name + " ";
    EXPECT_EQ(names, "Filename Line PC Condition HitLimit ");
    // Pruning the children of every second-level element removes the additions wherever they
    // appear; writing the pruned tree must then reproduce the plain document byte for byte.
    for (XmlElement& top : root.Children)
        for (XmlElement& b : top.Children)
            std::erase_if(b.Children, [](const XmlElement& c) { return c.Name == "Condition" || c.Name == "HitLimit"; });
    EXPECT_EQ(WriteXml(root), old);

    // An older file: no conditions, no limits.
    TDebugInfo fromOld;
    // This parse has no callback, so only the absence of the added fields is checked here.
    ASSERT_TRUE(parse(old, fromOld, error)) << error;
    ASSERT_EQ(fromOld.Breaks.size(), 4u);
    for (const TBreakInfo& b : fromOld.Breaks) {
        EXPECT_EQ(b.Condition, "");
        EXPECT_EQ(b.HitLimit, 0);
    }
    // A limit below 0 is refused.
    EXPECT_FALSE(parse("<TOVDebug><BreakPoints><BreakPoint><HitLimit><Integer>-1</Integer></HitLimit></BreakPoint>"
                       "</BreakPoints></TOVDebug>",
                       in, error));
    EXPECT_EQ(error, "HitLimit: -1 is negative");
}

TEST(DebugInfoFile, DataBreakpointsAreExtraElementsOlderReadersSkip)
{
    Lists l = sample();
    // Marks the custom-formatted watch as a data breakpoint.
    l.watches[1].BreakOnChange = true;
    // Each PC equals its line, so the identity callback below binds the same PCs again and the
    // rewritten text can match exactly.
    l.breaks = {breakAt("Main", 4, 4, "I > 2", 3), breakAt("Main", 6, 6)}; // PCs as bound afresh below
    const std::string text = DebugInfoText(l.watches, l.breaks, l.heap);
    TDebugInfo in;
    std::string error;
    ASSERT_TRUE(ParseDebugInfo(text, in, error, [](const std::string&, std::int32_t line) { return line; })) << error;
    EXPECT_EQ(in.Watches, l.watches); // the data breakpoint with its watch
    EXPECT_EQ(in.Breaks[0].Condition, "I > 2");
    EXPECT_EQ(in.Breaks[0].HitLimit, 3);
    // Save, load and save again gives identical text.
    EXPECT_EQ(DebugInfoText(in.Watches, in.Breaks, in.Heap), text);

    // It is the watch's last element; without it the document is the one
    // written for watches that break on nothing, which older readers know.
    XmlElement root;
    ASSERT_TRUE(ParseXml(text, root, error)) << error;
    const XmlElement& marked = root.Child("Watches")->Children[1];
    EXPECT_EQ(marked.Children.back().Name, "BreakOnChange");
    EXPECT_EQ(marked.Children.back().Child("Boolean")->Text, "True");
    // A watch that does not break on change has no element at all, rather than one holding False.
    EXPECT_EQ(root.Child("Watches")->Children[0].Child("BreakOnChange"), nullptr);
    for (XmlElement& top : root.Children)
        for (XmlElement& w : top.Children)
            std::erase_if(w.Children, [](const XmlElement& c) { return c.Name == "BreakOnChange"; });
    // A copy of the lists with the flag off is the expected plain document.
    Lists plain = l;
    plain.watches[1].BreakOnChange = false;
    const std::string old = DebugInfoText(plain.watches, plain.breaks, plain.heap);
    EXPECT_EQ(old.find("BreakOnChange"), std::string::npos);
    EXPECT_EQ(WriteXml(root), old);

    // An older file loads as before and is written back byte for byte.
    TDebugInfo fromOld;
    // Loading the plain document and writing it back must give the same bytes, with the flag false
    // on every watch.
    ASSERT_TRUE(ParseDebugInfo(old, fromOld, error, [](const std::string&, std::int32_t line) { return line; })) << error;
    EXPECT_EQ(fromOld.Watches, plain.watches);
    EXPECT_EQ(DebugInfoText(fromOld.Watches, fromOld.Breaks, fromOld.Heap), old);
    // Boolean text is read strictly: anything but a valid Boolean fails with a message quoting the
    // text.
    EXPECT_FALSE(parse("<TOVDebug><Watches><Watch><BreakOnChange><Boolean>maybe</Boolean></BreakOnChange></Watch>"
                       "</Watches></TOVDebug>",
                       in, error));
    EXPECT_EQ(error, "BreakOnChange: 'maybe' is not a valid Boolean");
}

TEST(DebugInfoFile, ReadingRules)
{
    // A foreign element ends a list; unknown elements inside an item are
    // ignored, missing ones stay zero; the root's name is not read.
    const std::string text = "<Other><Watches Count=\"9\">"
                             "<Watch><VarText><String>A</String></VarText><Colour>red</Colour></Watch>"
                             "<Watch><Line><Integer> 7 </Integer></Line><Line/></Watch>"
                             "<Note/><Watch><VarText><String>C</String></VarText></Watch>"
                             "</Watches><Extra/><HeapArray><HeapInfo/>"
                             "<HeapInfo><Address><Integer>$FFFFFFFF</Integer></Address></HeapInfo></HeapArray></Other>";
    TDebugInfo in;
    std::string error;
    // The parse succeeds even though the root is named Other and the Count attribute says 9.
    ASSERT_TRUE(parse(text, in, error)) << error;
    // Only two watches load: the foreign Note element ends the list, so the watch after it is not
    // read, and the Count attribute is not checked.
    ASSERT_EQ(in.Watches.size(), 2u);
    EXPECT_EQ(in.Watches[0].VarText, "A");
    // Spaces around the integer text are accepted, and the empty Line element after it leaves the
    // value at 7.
    EXPECT_EQ(in.Watches[1].Line, 7);
    // Fields the document leaves out keep their defaults: rfGeneral and 0 digits.
    EXPECT_EQ(in.Watches[1].UserFormat.RealFormat, rfGeneral);
    EXPECT_EQ(in.Watches[1].UserFormat.Digits, 0);
    EXPECT_TRUE(in.HasWatches && in.HasHeap);
    // The Extra element between the sections does not keep the HeapArray from being read.
    EXPECT_FALSE(in.HasBreaks); // the breakpoints stay as they are
    ASSERT_EQ(in.Heap.size(), 2u);
    // An empty HeapInfo loads as a default-constructed entry.
    EXPECT_EQ(in.Heap[0], THeapInfo{});
    // $FFFFFFFF wraps to -1 in the signed Address.
    EXPECT_EQ(in.Heap[1].Address, -1); // "$" and hex digits as typed
}

TEST(DebugInfoFile, BadDocumentsChangeNothing)
{
    const Lists l = sample();
    TDebugInfo keep;
    // The lambda is called at once to fill keep with a valid parse before the failing cases run.
    ASSERT_TRUE([&] {
        std::string e;
        return parse(DebugInfoText(l.watches, l.breaks, l.heap), keep, e);
    }());
    // The snapshot lets each failed parse be checked for leaving keep untouched.
    const TDebugInfo before = keep;

    // Wraps some inner XML as the only watch of an otherwise minimal document; the format helper
    // nests it one level deeper inside UserFormat.
    auto watch = [](const std::string& inner) {
        return "<TOVDebug><Watches><Watch>" + inner + "</Watch></Watches></TOVDebug>";
    };
    auto format = [&watch](const std::string& inner) { return watch("<UserFormat>" + inner + "</UserFormat>"); };
    std::string dims;
    // Builds 11 Dim elements, one more than the 10 allowed.
    for (int i = 0; i < 11; ++i) dims += "<Dim><Integer>1</Integer></Dim>";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "Empty File"},
        {"  \r\n", "Empty File"},
        {"<TOVDebug><BreakPoints><BreakPoint><Line><String>5</String></Line></BreakPoint></BreakPoints></TOVDebug>",
         "Expected Integer. Found: String"},
        {watch("<CustomFormat><Integer>1</Integer></CustomFormat>"), "Expected Boolean. Found: Integer"},
        {watch("<Line><Integer>4x</Integer></Line>"), "Line: '4x' is not a valid Integer"},
        {watch("<Line><Integer>99999999999</Integer></Line>"), "Line: '99999999999' is not a valid Integer"},
        {watch("<CustomFormat><Boolean>maybe</Boolean></CustomFormat>"), "CustomFormat: 'maybe' is not a valid Boolean"},
        {format("<DisplayType><Integer>5</Integer></DisplayType>"), "DisplayType: 5 is out of range (0..4)"},
        {format("<Radix><Integer>-1</Integer></Radix>"), "Radix: -1 is out of range (0..3)"},
        {format("<Digits><Integer>-2</Integer></Digits>"), "Digits: -2 is negative"},
        {format("<Dimensions>" + dims + "</Dimensions>"), "Dimensions: more than 10 Dim"},
        {format("<Dimensions><Dim><Integer>1000001</Integer></Dim></Dimensions>"), "Dim: 1000001 is out of range (0..1000000)"},
        {"<TOVDebug><HeapArray><HeapInfo><DataType><Integer>4</Integer></DataType></HeapInfo></HeapArray></TOVDebug>",
         "DataType: 4 is out of range (0..3)"},
        {std::string(MaxDebugInfoSize + 1, ' '), "File too large (over 16 MB)"},
    };
    // Each case must fail with exactly its message and leave keep equal to the snapshot, so the
    // output is changed only when a parse succeeds.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.text, keep, error)) << c.text.substr(0, 80);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
        EXPECT_EQ(keep, before);
    }
    std::string error;
    // A document cut off mid-element fails too; only the presence of a message is pinned.
    EXPECT_FALSE(parse("<TOVDebug><Watches>", keep, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(keep, before);
    // No entity is expanded and no DTD read.
    EXPECT_TRUE(parse("<!DOCTYPE d [<!ENTITY e SYSTEM \"/etc/passwd\">]><TOVDebug><HeapArray><HeapInfo><Name>"
                      "<String>&e;x</String></Name></HeapInfo></HeapArray></TOVDebug>",
                      keep, error))
        << error;
    // The unexpanded reference adds nothing to the name, which is just the literal x.
    EXPECT_EQ(keep.Heap.at(0).Name, "x");
}

TEST(DebugInfoFile, DefaultName)
{
    // The extension is replaced with .dbg; an empty path gives a fixed default name.
    EXPECT_EQ(DefaultDebugInfoName("/home/u/prog.tov"), "/home/u/prog.dbg");
    EXPECT_EQ(DefaultDebugInfoName(""), "DebugInfo.dbg");
}
