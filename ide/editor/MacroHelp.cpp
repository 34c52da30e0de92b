/*
 * Builds the editor's macro help page as a single HTML string: fixed prose sections plus two
 * two-column tables made by table. Four key labels change with windowKeys, and one closing note is
 * added only for window keys. Nothing ties the text to the decoder, so a changed command or key
 * needs its row edited here by hand.
 */
#include "ide/editor/MacroHelp.h"

namespace atov {

namespace {

// Cells are inserted raw, so markup such as the <i> tags passes through; a literal '<' or '&' in a
// cell must be written as an entity.
std::string table(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    std::string h = "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">";
    for (const auto& [a, b] : rows)
        h += std::string("<tr><td><b>") + a + "</b></td><td>" + b + "</td></tr>";
    return h + "</table>";
}

} // namespace

std::string MacroHelpHtml(bool windowKeys)
{
    // With window keys only the shifted key is shown; otherwise the plain key comes first with the
    // shifted one in parentheses.
    const char* prevSlot = windowKeys ? "Shift+F1" : "F1 (Shift+F1)";
    const char* drop = windowKeys ? "Shift+F9" : "F9 (Shift+F9)";
    const char* copy = windowKeys ? "Shift+Ctrl+F2" : "Ctrl+F2 (Shift+Ctrl+F2)";
    const char* scoop = windowKeys ? "Ctrl+R / Shift+Ctrl+R" : "Ctrl+R / Ctrl+F (Shift+Ctrl+R)";
    // The tables list only the commands and keys the page describes; a new command or key needs a
    // new row here to appear on the page.
    std::string h =
        "<html><head><title>Editor macros</title></head><body><h2>Editor macros</h2>"
        "<p>Under every source editor sits a command line: a line of single-character commands that edit the "
        "text above it. Press <b>Esc</b> in the text to start a new command line (it begins with an Esc), type the "
        "commands, and press <b>Esc Esc</b> to run them; <b>Ctrl+G</b> or the <b>!</b> button runs the command "
        "line again. The line keeps 32 numbered slots, saved with the editor's settings. <b>Pause</b> stops a "
        "running macro.</p>"
        "<h3>Counts</h3>"
        "<p>A command may be preceded by a count: decimal digits (0 counts as 1), <b>#</b> (repeat until a "
        "repetition fails) or <b>_</b> (the accumulator). Example: <code>3Iab&lt;Esc&gt;</code> inserts "
        "<code>ababab</code>; <code>#{Sx&lt;Esc&gt;D}</code> deletes every x after the caret.</p>"
        "<h3>Commands</h3>" +
        table({
            {"I<i>text</i> Esc", "Insert the text."},
            {"D", "Delete back (as Backspace)."},
            {"R", "Delete to the end of the line; at a line end, the line end."},
            {"S<i>text</i> Esc", "Search in the current direction; not found ends the macro."},
            {"F<i>old</i> Esc <i>new</i> Esc", "Search old and replace it by new (deleted when new is empty)."},
            {"H<i>hex</i>", "Insert the character with that code."},
            {"X / E", "Insert / empty the scoop register."},
            {"V", "Store the text after the caret, up to the first Esc Esc, as the current command line."},
            {"P<i>n</i>", "Run command line slot n (0 to 31)."},
            {"J", "Start the current run again."},
            {"{ ... }", "Block: run it count times, or until a command in it fails."},
            {";", "Leave the innermost block."},
            {"( <i>expression</i> )", "Evaluate; the value goes to the accumulator."},
            {"[ ... ]", "Run the text inside only when the accumulator is not 0."},
            {"+ / -", "Sign for the next B<i>digit</i> or S (- searches backwards from then on)."},
            {"B<i>d</i>", "Variable d (0 to 9) := accumulator; after -, accumulator := variable d."},
            {"BA / BD / BH", "Insert the accumulator as a character / in decimal / as 8 hex digits."},
            {"BN / BS", "Show the accumulator in decimal / hex in the Expression Output panel."},
            {"BT / BX", "Accumulator := the register's text read as a number (-12, $1F)."},
            {"control characters", "Do what their key does in the text: Ctrl+A right, Ctrl+Q left, Ctrl+N/B word "
                                   "right/left, Ctrl+J/K page down/up, Ctrl+D/E end/start of text, Ctrl+H delete "
                                   "back, Ctrl+O undo ..."},
        }) +
        "<h3>Expressions</h3>"
        "<p>Integers (32 bits). Operators, lowest first: <b>!</b> (or), <b>&amp;</b> (and), <b>~</b> (not) and one "
        "comparison (<b>= # &lt; &lt;= &gt; &gt;=</b>, giving 1 or 0), <b>+ -</b>, <b>* / \\</b> (\\ is the "
        "remainder). Operands: decimal numbers, <b>$</b>hex, <b>%</b> (the accumulator), <b>.</b> (caret offset), "
        "<b>@</b> / <b>_</b> (code of the character after / before the caret), <b>C</b> (caret column), "
        "<b>K</b> (waits for a key typed into the text), <b>^</b><i>c</i> (code of c), <b>Z</b>.</p>"
        "<h3>Scoop register</h3>"
        "<p>While scoop is on (<b>Ctrl+R</b>; <b>Shift+Ctrl+R</b> or, outside the IDE window, <b>Ctrl+F</b> turns it off), text the caret sweeps over backwards, or "
        "that Backspace deletes, is collected in the register in text order; moving forwards gives it back. "
        "Inserting text turns scoop off. The register holds up to 100,000 characters.</p>"
        "<h3>Keys in the text</h3>" +
        table({
            {"Esc", "New command line"},
            {"Ctrl+G", "Run the command line"},
            {"Shift+Ctrl+V", "Insert the command line's text"},
            {"F2", "Next command line slot"},
            {prevSlot, "Previous command line slot"},
            {"F5", "Insert the register"},
            {"F8", "Empty the register"},
            {drop, "Drop a location marker"},
            {"F10", "Go to the other location marker (again: back)"},
            {"Ctrl+F1", "Add the clipboard's text to the register"},
            {copy, "Copy the register to the clipboard"},
            {scoop, "Scoop on / off"},
            {"Ctrl+Y or Shift+Ctrl+Y", "Insert the register and empty it (with the Standard keys Ctrl+Y is Redo)"},
            {"Ctrl+P", "Save the file"},
            {"Ctrl+]", "Search case: sensitive or not"},
            {"Ctrl+_", "Search direction"},
            {"Pause", "Stop a running macro"},
        });
    // Only in the window variant is the reason for the shifted keys explained, after the key
    // table.
    if (windowKeys)
        h += "<p>In the IDE window F1 is Help, F9 Compile/Run, Ctrl+F2 Stop and Ctrl+F Find; the editor uses the shifted "
             "keys instead (Shift+Ctrl+R for scoop off).</p>";
    // The body and html tags are closed only here, so everything appended to h must come before
    // this line.
    return h + "</body></html>";
}

} // namespace atov
