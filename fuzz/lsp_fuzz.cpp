// Fuzz target: the language server of atov lsp on random documents, edits
// and requests. The input is a script of NUL-separated steps, each a letter
// and its text:
//   O text         open the document with this text     F text   replace it whole
//   E l,c,l,c:text change a range (positions may lie anywhere)
//   H/D/R/K/S l,c  hover, definition, references, completion, signature help
//   Y / T          document symbols / semantic tokens   X        close
//   anything else  the bytes as a message body (JSON or not)
// Every request must get exactly one answer, and nothing may fault.
#include "cli/JsonRpc.h"
#include "cli/LspServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using atov::cli::rpc::Json;

// The bytes as a string the protocol can carry (invalid UTF-8 replaced).
std::string validText(const std::string& bytes)
{
    return Json::parse(Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

std::vector<long long> numbers(const std::string& s)
{
    std::vector<long long> out;
    long long v = 0;
    bool in = false, neg = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            if (v < 1000000000000LL) v = v * 10 + (c - '0');
            in = true;
        } else {
            if (in) out.push_back(neg ? -v : v);
            neg = c == '-';
            v = 0;
            in = false;
        }
    }
    if (in) out.push_back(neg ? -v : v);
    while (out.size() < 4) out.push_back(0);
    return out;
}

Json position(long long line, long long ch) { return {{"line", line}, {"character", ch}}; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Json> out;
    atov::cli::LspOptions options;
    options.Synchronous = true;
    atov::cli::LspServer server([&out](const Json& m) { out.push_back(m); }, options);
    const std::string uri = "file:///fuzz/doc.tov";
    const Json doc = {{"uri", uri}};
    int requests = 0, nextId = 0;
    auto request = [&](const std::string& method, Json params) {
        ++requests;
        server.Handle({{"jsonrpc", "2.0"}, {"id", ++nextId}, {"method", method}, {"params", std::move(params)}});
    };
    auto notify = [&](const std::string& method, Json params) {
        server.Handle({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    };
    request("initialize", {{"capabilities", Json::object()}});
    int version = 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    while (from <= input.size() && !server.Exited()) {
        std::size_t end = input.find('\0', from);
        if (end == std::string::npos) end = input.size();
        const std::string step = input.substr(from, end - from);
        from = end + 1;
        if (step.empty()) continue;
        const std::string arg = step.substr(1);
        const std::vector<long long> n = numbers(arg.substr(0, arg.find(':')));
        static const char* const positional[] = {"textDocument/hover", "textDocument/definition",
                                                 "textDocument/references", "textDocument/completion",
                                                 "textDocument/signatureHelp"};
        switch (step[0]) {
        case 'O':
            notify("textDocument/didOpen",
                   {{"textDocument", {{"uri", uri}, {"version", ++version}, {"text", validText(arg)}}}});
            break;
        case 'F':
            notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                              {"contentChanges", {{{"text", validText(arg)}}}}});
            break;
        case 'E': {
            const std::size_t colon = arg.find(':');
            const std::string text = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
            notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                    {"contentChanges",
                     {{{"range", {{"start", position(n[0], n[1])}, {"end", position(n[2], n[3])}}}, {"text", validText(text)}}}}});
            break;
        }
        case 'H': case 'D': case 'R': case 'K': case 'S': {
            const int k = step[0] == 'H' ? 0 : step[0] == 'D' ? 1 : step[0] == 'R' ? 2 : step[0] == 'K' ? 3 : 4;
            request(positional[k], {{"textDocument", doc}, {"position", position(n[0], n[1])}});
            break;
        }
        case 'Y': request("textDocument/documentSymbol", {{"textDocument", doc}}); break;
        case 'T': request("textDocument/semanticTokens/full", {{"textDocument", doc}}); break;
        case 'X': notify("textDocument/didClose", {{"textDocument", doc}}); break;
        default: {
            const Json message = atov::cli::rpc::ParseBody(step);
            // A request among them is answered too (an id of another type is refused).
            if (message.is_object() && message.contains("id") && message.contains("method")) ++requests;
            server.Handle(message);
            break;
        }
        }
    }
    int answers = 0;
    for (const Json& m : out) {
        if (!m.is_object()) std::abort();
        (void)atov::cli::rpc::Frame(m); // every answer can be written
        if (m.contains("id") && !m.contains("method")) ++answers;
    }
    // Bodies that are no requests may be answered with errors too.
    if (answers < requests) std::abort();
    return 0;
}
