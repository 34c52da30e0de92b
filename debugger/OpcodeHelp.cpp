/*
 * Builds the opcode help table from OpcodeInfo: each legal opcode below opGLOB gets one row with
 * its decimal and hex number, mnemonic, length and operand kinds, and all opcodes from opGLOB up
 * share one final row. OpcodeHelpHtml wraps those rows in an HTML table.
 */
#include "debugger/OpcodeHelp.h"

#include "isa/Opcodes.h"

#include <cstdio>

namespace atov {

namespace {

const char* formName(TOperand f)
{
    switch (f) {
    case otGlobal: return "global offset (opcode - 128)";
    case otLevel: return "level";
    case otOffset: return "offset";
    case otAddress: return "address";
    // Hex and decimal variants share one description.
    case otByteHex:
    case otByteDec: return "byte";
    case otWordHex:
    case otWordDec: return "word";
    case otFloat: return "real";
    default: return "";
    }
}

// Two uppercase hex digits after '$': 5 gives "$05".
std::string hex2(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%02X", v);
    return b;
}

} // namespace

std::vector<TOpcodeHelpRow> OpcodeHelpRows()
{
    std::vector<TOpcodeHelpRow> rows;
    // Opcodes from opGLOB up are summarised by the single row after this loop.
    for (int op = 0; op < opGLOB; ++op) {
        const TOpcodeInfo& i = OpcodeInfo(static_cast<std::uint8_t>(op));
        // Illegal opcodes and entries named "ERROR" are left out.
        if (!i.Legal || std::string(i.Mnemonic) == "ERROR") continue;
        TOpcodeHelpRow r{std::to_string(op), hex2(op), i.Mnemonic, std::to_string(i.Bytes), {}};
        // otNone entries are skipped, so an opcode without operands gets an empty Operands cell.
        for (TOperand f : i.Forms) {
            if (f == otNone) continue;
            if (!r.Operands.empty()) r.Operands += ", ";
            r.Operands += formName(f);
        }
        rows.push_back(r);
    }
    const TOpcodeInfo& g = OpcodeInfo(opGLOB);
    rows.push_back({"128-255", "$80-$FF", g.Mnemonic, std::to_string(g.Bytes), formName(otGlobal)});
    return rows;
}

std::string OpcodeHelpHtml()
{
    std::string h = "<html><head><title>Opcodes</title></head><body><h2>Opcodes</h2>"
                    "<p>The I2L instructions as the interpreter executes them. Bytes counts the whole "
                    "instruction; multi-byte operands are little-endian.</p>"
                    "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\">"
                    "<tr><th>#</th><th>Hex</th><th>Mnemonic</th><th>Bytes</th><th>Operands</th></tr>";
    for (const TOpcodeHelpRow& r : OpcodeHelpRows())
        h += "<tr><td>" + r.Number + "</td><td>" + r.Hex + "</td><td>" + r.Mnemonic + "</td><td>" + r.Bytes +
             "</td><td>" + r.Operands + "</td></tr>";
    return h + "</table></body></html>";
}

} // namespace atov
