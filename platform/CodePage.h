#pragma once
// The one code page of the system (CP437): program text, source files and
// device I/O are bytes; this table maps them to Unicode for painting, typing
// and the clipboard, the same both ways.
#include <cstdint>
#include <string>
#include <string_view>

namespace atov {

// Unicode code point shown for byte `b`. Bytes 1..31 and 127 map to their
// CP437 picture glyphs (smiley, hearts, arrows...); byte 0 maps to U+0000.
char32_t cp437ToUnicode(std::uint8_t b);

// Like cp437ToUnicode but keeps TAB, LF and CR as themselves (text exchange).
char32_t cp437ToUnicodeText(std::uint8_t b);

// The byte for a Unicode code point, or -1 when CP437 has none.
// Accepts the picture glyphs and the plain controls for bytes 0..31.
int unicodeToCp437(char32_t c);

// Byte string <-> UTF-8, for text exchange (clipboard, file names shown).
// Characters without a CP437 byte become '?'.
std::string cp437ToUtf8(std::string_view bytes);
std::string utf8ToCp437(std::string_view utf8);

// Text for a UTF-8 terminal: bytes 128..255 become their characters in
// UTF-8; bytes 0..127 (the controls too: CR, LF, BEL, ESC...) stay as they are.
std::string cp437ToTerminalUtf8(std::string_view bytes);
// How many bytes at the start of `utf8` end on a whole character: a
// character cut by the end of a read is left for the next piece.
std::size_t utf8WholeLength(std::string_view utf8);

} // namespace atov
