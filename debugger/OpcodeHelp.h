#pragma once
// The "Opcodes" help page, generated from the opcode table: one row per
// opcode with its number, mnemonic, length and operands.
#include <string>
#include <vector>

namespace atov {

struct TOpcodeHelpRow {
    std::string Number;   // "5" (the short global loads: "128-255")
    std::string Hex;      // "$05" ("$80-$FF")
    std::string Mnemonic; // "CAL"
    std::string Bytes;    // "6"
    std::string Operands; // "level, address"
};

// Every instruction in number order, the short global loads as one row;
// bytes that are no instruction are left out.
std::vector<TOpcodeHelpRow> OpcodeHelpRows();
// The page as HTML.
std::string OpcodeHelpHtml();

} // namespace atov
