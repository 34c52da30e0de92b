/*
 * Serves the Language Server Protocol: Handle takes each parsed message, and answers and
 * notifications leave through the Sender. Each open document is kept by URI, both in UTF-8 as the
 * client has it and in the code page the language service reads. Every edit bumps a revision
 * shared with the document's background analyzer and submits the text, either after a debounce or
 * at once when Synchronous. The analyzer's callback keeps only the analysis of the current
 * revision and publishes its diagnostics. Position requests first force any due compile and wait
 * for it, then query the newest analysis, converting the client's UTF-16 columns to code-page
 * columns and back. The caller's loop drives the debounce through NextDueMs and RunDue.
 */
#include "cli/LspServer.h"

#include "language/BackgroundAnalyzer.h"
#include "language/LanguageService.h"
#include "library/table/IntrinsicHelp.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#ifndef ATOV_VERSION
#define ATOV_VERSION "0.0.0"
#endif

namespace atov::cli {

using rpc::Json;
namespace fs = std::filesystem;
namespace lang = atov::language;

namespace {

// JSON-RPC error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInvalidParams = -32602,
              kInternalError = -32603, kServerNotInitialized = -32002;

// ---- UTF-8 lines and UTF-16 columns. Every code point of the client's text
// is one character of the code page (one that has none becomes "?"), so a
// code-page column is a code-point index.

// Bytes of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequenceBytes(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

// Line i of a text split at CR, LF or CR LF (as the language service splits).
std::vector<std::string_view> linesOf(std::string_view text) { return lang::SplitLines(text); }

// UTF-16 units of a line.
std::int64_t utf16Length(std::string_view line)
{
    // A four-byte sequence is a surrogate pair (two units) and any shorter one is a single unit.
    // "aé😀" (1+2+4 bytes) gives 1+1+2 = 4.
    std::int64_t units = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t n = sequenceBytes(static_cast<unsigned char>(line[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// The code-point index of a UTF-16 column (a column inside a surrogate pair
// is taken as the pair's start).
std::int32_t columnOfUtf16(std::string_view line, std::int64_t units)
{
    // For "aé😀" and 3 units: 'a' brings u to 1 (col 1) and 'é' to 2 (col 2); the emoji would bring
    // u to 4 > 3, so the result is 2. Units past the line's end give its code-point count.
    std::int32_t col = 0;
    std::int64_t u = 0;
    for (std::size_t i = 0; i < line.size() && u < units;) {
        const std::size_t n = sequenceBytes(static_cast<unsigned char>(line[i]));
        u += n == 4 ? 2 : 1;
        if (u > units) break;
        i += n;
        ++col;
    }
    return col;
}

// The UTF-16 column of a code-point index (clamped to the line's end).
std::int64_t utf16OfColumn(std::string_view line, std::int64_t col)
{
    // For "aé😀", column 3 gives 4 units, column 2 gives 2, and any column past 3 still gives 4.
    std::int64_t units = 0;
    for (std::size_t i = 0; i < line.size() && col > 0; --col) {
        const std::size_t n = sequenceBytes(static_cast<unsigned char>(line[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// The byte offset in a line of a UTF-16 column (clamped to the line's end).
std::size_t byteOfUtf16(std::string_view line, std::int64_t units)
{
    // Uses the same stepping as columnOfUtf16: for "aé😀", 2 units give byte 3, and so do 3 units
    // (inside the pair). min guards against a truncated trailing sequence whose step overshoots
    // the line.
    std::size_t i = 0;
    std::int64_t u = 0;
    while (i < line.size() && u < units) {
        const std::size_t n = sequenceBytes(static_cast<unsigned char>(line[i]));
        u += n == 4 ? 2 : 1;
        if (u > units) break;
        i += n;
    }
    return std::min(i, line.size());
}

// Integers only: a float, string, null or missing key gives the fallback, and unsigned values
// above INT64_MAX are clamped rather than wrapped.
std::int64_t intOf(const Json& j, const char* key, std::int64_t fallback = -1)
{
    if (!j.is_object() || !j.contains(key)) return fallback;
    const Json& v = j[key];
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT64_MAX));
    return fallback;
}

std::string stringOf(const Json& j, const char* key)
{
    if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return {};
    return j[key].get<std::string>();
}

const Json& objectOf(const Json& j, const char* key)
{
    // A static empty object is returned for anything absent or not an object, so lookups chain
    // without checks and without throwing.
    static const Json empty = Json::object();
    if (!j.is_object() || !j.contains(key) || !j[key].is_object()) return empty;
    return j[key];
}

std::string utf8(std::string_view codePage) { return cp437ToUtf8(codePage); }

int completionKind(lang::SymbolKind k)
{
    // Numbers of the protocol's completion item kinds; procedures, functions and intrinsics share
    // one kind.
    switch (k) {
    case lang::SymbolKind::Keyword: return 14;
    case lang::SymbolKind::Intrinsic: return 3;
    case lang::SymbolKind::Procedure:
    case lang::SymbolKind::Function: return 3;
    case lang::SymbolKind::Variable: return 6;
    case lang::SymbolKind::Constant: return 21;
    case lang::SymbolKind::Type: return 22;
    case lang::SymbolKind::Field: return 5;
    }
    return 1;
}

int symbolKind(lang::SymbolKind k)
{
    // Numbers of the protocol's symbol kinds; keywords share the variables' number.
    switch (k) {
    case lang::SymbolKind::Procedure:
    case lang::SymbolKind::Function:
    case lang::SymbolKind::Intrinsic: return 12;
    case lang::SymbolKind::Variable: return 13;
    case lang::SymbolKind::Constant: return 14;
    case lang::SymbolKind::Type: return 23;
    case lang::SymbolKind::Field: return 8;
    case lang::SymbolKind::Keyword: return 13;
    }
    return 13;
}

// The semantic token legend: types, then modifiers (bits).
const char* const kTokenTypes[] = {"keyword", "function", "variable", "type", "number", "string", "comment", "macro"};
// Bit i of a token's modifiers stands for kTokenModifiers[i], so 1 is defaultLibrary and 2 is
// readonly; the type is an index into kTokenTypes.
const char* const kTokenModifiers[] = {"defaultLibrary", "readonly"};

// The legend's type (-1: not sent) and modifier bits of a class.
std::pair<int, int> tokenType(lang::TokenClass c)
{
    // Intrinsics are sent as functions marked defaultLibrary and constants as variables marked
    // readonly; any other class is skipped by semanticTokens.
    switch (c) {
    case lang::TokenClass::Keyword: return {0, 0};
    case lang::TokenClass::Intrinsic: return {1, 1};
    case lang::TokenClass::Procedure: return {1, 0};
    case lang::TokenClass::Variable: return {2, 0};
    case lang::TokenClass::Constant: return {2, 2};
    case lang::TokenClass::Type: return {3, 0};
    case lang::TokenClass::Number: return {4, 0};
    case lang::TokenClass::String: return {5, 0};
    case lang::TokenClass::Comment: return {6, 0};
    case lang::TokenClass::Include: return {7, 0};
    default: return {-1, 0};
    }
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

// ---- URIs

std::string UriToPath(const std::string& uri)
{
    std::string s = uri;
    if (s.rfind("file://", 0) == 0) {
        s.erase(0, 7);
        // "file://host/path": the host part is dropped ("localhost" or empty).
        const std::size_t slash = s.find('/');
        s.erase(0, slash == std::string::npos ? s.size() : slash);
    } else {
        return {};
    }
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // A "%" not followed by two hex digits is kept as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int h = hex(s[i + 1]), l = hex(s[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    // A decoded NUL would end the path early in any C string call, so such a URI maps to no path.
    if (out.find('\0') != std::string::npos) return {};
    return out;
}

std::string PathToUri(const std::string& path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---- documents

struct LspServer::Document {
    std::string uri, path;
    std::int64_t version = 0;
    std::string utf8;  // the text as the client has it
    std::string bytes; // the same in the code page
    // schedule sets due and dueAt; submit clears due.
    bool due = false;
    std::chrono::steady_clock::time_point dueAt;

    // Shared with the compile thread.
    struct Shared {
        // Guards every field of Shared. The done callback, and publish within it, run with it
        // held.
        std::mutex m;
        std::uint64_t revision = 0; // of the text now
        std::shared_ptr<const std::string> utf8; // that text
        std::int64_t version = 0;
        std::shared_ptr<const lang::Analysis> analysis; // the newest finished
        std::uint64_t analysed = 0;                    // the revision it compiled
        std::set<std::string> includeUris;             // include files diagnostics went to
    };
    // Held through a shared_ptr so the analyzer's callback can capture it without referring to the
    // Document.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::unique_ptr<lang::BackgroundAnalyzer> analyzer;

    // Copies the pointer under the lock, so a request keeps working on one analysis even if the
    // compile thread replaces it meanwhile.
    std::shared_ptr<const lang::Analysis> analysis()
    {
        std::lock_guard<std::mutex> lock(shared->m);
        return shared->analysis;
    }
};

namespace {

// A service range in a text (UTF-8 lines) as the protocol's.
Json rangeIn(const std::vector<std::string_view>& lines, const lang::Range& r)
{
    // Negative lines and columns become 0, and a line past the text measures as empty, giving
    // character 0.
    auto pos = [&](const lang::Position& p) {
        const std::string_view line =
            p.Line >= 0 && static_cast<std::size_t>(p.Line) < lines.size() ? lines[static_cast<std::size_t>(p.Line)]
                                                                             : std::string_view();
        return Json{{"line", std::max(0, p.Line)}, {"character", utf16OfColumn(line, std::max(0, p.Column))}};
    };
    return {{"start", pos(r.Start)}, {"end", pos(r.End)}};
}

// A range in a file the client may not have open: its code-page columns are
// its UTF-16 columns (every character of the code page is one unit).
Json plainRange(const lang::Range& r)
{
    return {{"start", {{"line", std::max(0, r.Start.Line)}, {"character", std::max(0, r.Start.Column)}}},
            {"end", {{"line", std::max(0, r.End.Line)}, {"character", std::max(0, r.End.Column)}}}};
}

// Publishes the diagnostics of a finished analysis of a document's text now.
void publish(const LspServer::Sender& send, const std::string& uri, LspServer::Document::Shared& s,
             const lang::Analysis& a)
{
    // Runs under s.m, so s.utf8 is the text of the revision being published. The document's own
    // list is always present, even when empty, so its old diagnostics are cleared.
    const std::vector<std::string_view> lines = linesOf(*s.utf8);
    std::map<std::string, Json> byUri;
    byUri[uri] = Json::array();
    for (const lang::Diagnostic& d : a.Diagnostics) {
        Json item = {{"severity", d.Level == lang::Severity::Error ? 1 : 2},
                     {"code", d.Number},
                     {"source", "atov"},
                     {"message", utf8(d.Message)}};
        if (d.At.File.empty()) {
            item["range"] = rangeIn(lines, d.At.Where);
            byUri[uri].push_back(std::move(item));
        } else {
            item["range"] = plainRange(d.At.Where);
            // A diagnostic in an include goes to that file's absolute, normalised path as a URI.
            byUri[PathToUri(fs::absolute(d.At.File).lexically_normal().string())].push_back(std::move(item));
        }
    }
    // Include files that had messages before and have none now are cleared.
    std::set<std::string> now;
    for (auto& [u, list] : byUri) {
        Json params = {{"uri", u}, {"diagnostics", list}};
        // Only the document's own entry carries a version; every include URI used is remembered in
        // now.
        if (u == uri) params["version"] = s.version;
        else now.insert(u);
        send({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
    }
    for (const std::string& u : s.includeUris)
        if (!now.count(u))
            send({{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", u}, {"diagnostics", Json::array()}}}});
    // Keeps the include URIs that have diagnostics, for the next publish and for close.
    s.includeUris = std::move(now);
}

} // namespace

LspServer::LspServer(Sender send, LspOptions options) : send_(std::move(send)), options_(std::move(options)) {}

LspServer::~LspServer()
{
    // The compile threads end before the documents they report to.
    for (auto& [uri, doc] : docs_) doc->analyzer.reset();
}

void LspServer::reply(const Json& id, Json result)
{
    send_({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void LspServer::error(const Json& id, int code, const std::string& message)
{
    send_({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void LspServer::Handle(const Json& message)
{
    // Answered with a null id, since no id can be read.
    if (message.is_discarded()) return error(nullptr, kParseError, "the message is no JSON");
    if (!message.is_object()) return error(nullptr, kInvalidRequest, "a message must be an object");
    // Only string and integer ids count; a message with an id of any other type is rejected
    // further down.
    const bool hasId = message.contains("id") && (message["id"].is_string() || message["id"].is_number_integer() ||
                                                  message["id"].is_number_unsigned());
    // A message without a string method is ignored unless it has an id and neither "result" nor
    // "error".
    if (!message.contains("method") || !message["method"].is_string()) {
        // A response to a request of ours (we send none), or nonsense.
        if (message.contains("id") && !message.contains("result") && !message.contains("error"))
            error(hasId ? message["id"] : Json(nullptr), kInvalidRequest, "a request needs a method");
        return;
    }
    const std::string method = message["method"].get<std::string>();
    const Json params = message.contains("params") ? message["params"] : Json::object();
    if (message.contains("id") && !hasId) return error(nullptr, kInvalidRequest, "the id must be a number or a string");
    // A nlohmann exception from a handler (a parameter of the wrong type) becomes an
    // invalid-params error and any other exception an internal error; a failing notification gets
    // no answer.
    try {
        if (hasId) request(message["id"], method, params);
        else notification(method, params);
    } catch (const Json::exception& e) {
        if (hasId) error(message["id"], kInvalidParams, std::string("invalid params: ") + e.what());
    } catch (const std::exception& e) {
        if (hasId) error(message["id"], kInternalError, e.what());
    }
}

void LspServer::request(const Json& id, const std::string& method, const Json& params)
{
    // Checked before the initialized and shutdown tests, so a repeated initialize is also
    // answered.
    if (method == "initialize") {
        initialized_ = true;
        // capabilities.textDocument.completion.completionItem.snippetSupport; each missing level
        // yields the empty object, and a non-boolean leaves snippets_ unchanged.
        const Json& caps = objectOf(objectOf(objectOf(params, "capabilities"), "textDocument"), "completion");
        const Json& item = objectOf(caps, "completionItem");
        if (item.contains("snippetSupport") && item["snippetSupport"].is_boolean())
            snippets_ = item["snippetSupport"].get<bool>();
        configure(objectOf(params, "initializationOptions"));
        Json legend = {{"tokenTypes", kTokenTypes}, {"tokenModifiers", kTokenModifiers}};
        // Change kind 2 asks for incremental edits, which change() applies by range.
        return reply(id, {{"capabilities",
                           {{"positionEncoding", "utf-16"},
                            {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
                            {"hoverProvider", true},
                            {"definitionProvider", true},
                            {"referencesProvider", true},
                            {"completionProvider", {{"triggerCharacters", {"."}}, {"resolveProvider", false}}},
                            {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
                            {"documentSymbolProvider", true},
                            {"semanticTokensProvider", {{"legend", legend}, {"full", true}, {"range", false}}}}},
                          {"serverInfo", {{"name", "atov"}, {"version", ATOV_VERSION}}}});
    }
    if (!initialized_) return error(id, kServerNotInitialized, "the server is not initialized");
    if (shutdown_) return error(id, kInvalidRequest, "the server is shutting down");
    if (method == "shutdown") {
        // Cancelling lets running compiles stop early; the documents stay until the server object
        // ends.
        shutdown_ = true;
        for (auto& [uri, doc] : docs_)
            if (doc->analyzer) doc->analyzer->cancel();
        return reply(id, nullptr);
    }
    static const std::set<std::string> positional = {"textDocument/hover", "textDocument/definition",
                                                     "textDocument/references", "textDocument/completion",
                                                     "textDocument/signatureHelp", "textDocument/documentSymbol",
                                                     "textDocument/semanticTokens/full"};
    if (!positional.count(method)) return error(id, kMethodNotFound, "unknown method " + method);
    // fresh: the answer waits for the compile of the current text.
    Document* doc = document(params, true);
    const bool list = method == "textDocument/references" || method == "textDocument/definition" ||
                      method == "textDocument/documentSymbol";
    if (!doc) {
        // Not open: nothing is known of it.
        if (method == "textDocument/semanticTokens/full") return reply(id, {{"data", Json::array()}});
        if (method == "textDocument/completion") return reply(id, {{"isIncomplete", false}, {"items", Json::array()}});
        return reply(id, list ? Json::array() : Json(nullptr));
    }
    if (method == "textDocument/hover") return reply(id, hover(*doc, params));
    if (method == "textDocument/definition") return reply(id, definition(*doc, params, false));
    if (method == "textDocument/references") return reply(id, definition(*doc, params, true));
    if (method == "textDocument/completion") return reply(id, completion(*doc, params));
    if (method == "textDocument/signatureHelp") return reply(id, signatureHelp(*doc, params));
    if (method == "textDocument/documentSymbol") return reply(id, documentSymbols(*doc));
    return reply(id, semanticTokens(*doc));
}

void LspServer::notification(const std::string& method, const Json& params)
{
    // Handled in any state, even before initialize.
    if (method == "exit") {
        exited_ = true;
        return;
    }
    // Before initialize or after shutdown, every other notification is ignored.
    if (!initialized_ || shutdown_) return;
    if (method == "textDocument/didOpen") open(params);
    else if (method == "textDocument/didChange") change(params);
    else if (method == "textDocument/didClose") close(params);
    else if (method == "workspace/didChangeConfiguration") configure(objectOf(objectOf(params, "settings"), "atov"));
    else if (method == "textDocument/didSave") {
        // A saved file may be another one's include: every document is compiled again.
        for (auto& [uri, doc] : docs_) schedule(*doc);
    }
    // Everything else (initialized, $/cancelRequest, ...) needs nothing.
}

void LspServer::configure(const Json& settings)
{
    // A missing or non-array includeFolders leaves the current list as it is; otherwise the list
    // is replaced, non-string entries are skipped and every document is compiled again.
    if (!settings.is_object() || !settings.contains("includeFolders") || !settings["includeFolders"].is_array()) return;
    clientFolders_.clear();
    for (const Json& f : settings["includeFolders"])
        if (f.is_string()) clientFolders_.push_back(f.get<std::string>());
    for (auto& [uri, doc] : docs_) schedule(*doc);
}

void LspServer::open(const Json& params)
{
    const Json& td = objectOf(params, "textDocument");
    const std::string uri = stringOf(td, "uri");
    if (uri.empty() || !td.contains("text") || !td["text"].is_string()) return;
    auto doc = std::make_unique<Document>();
    doc->uri = uri;
    doc->path = UriToPath(uri);
    // A missing version counts as 0.
    doc->version = intOf(td, "version", 0);
    doc->utf8 = td["text"].get<std::string>();
    // The unique_ptr is moved into the map below, but the Document itself stays where it is, so
    // this reference stays valid.
    Document& d = *doc;
    // Reopening a URI stops the old document's compile thread before the assignment destroys that
    // document.
    if (auto old = docs_.find(uri); old != docs_.end()) old->second->analyzer.reset();
    docs_[uri] = std::move(doc);
    schedule(d);
}

void LspServer::change(const Json& params)
{
    const Json& td = objectOf(params, "textDocument");
    auto it = docs_.find(stringOf(td, "uri"));
    if (it == docs_.end() || !params.contains("contentChanges") || !params["contentChanges"].is_array()) return;
    Document& doc = *it->second;
    for (const Json& c : params["contentChanges"]) {
        if (!c.is_object() || !c.contains("text") || !c["text"].is_string()) continue;
        const std::string text = c["text"].get<std::string>();
        const Json& r = objectOf(c, "range");
        // A change without a range replaces the whole text.
        if (r.empty()) {
            doc.utf8 = text;
            continue;
        }
        // The edit's ends as byte offsets (positions past the text clamp to it).
        const std::vector<std::string_view> lines = linesOf(doc.utf8);
        auto offset = [&](const Json& p) -> std::size_t {
            const std::int64_t line = intOf(p, "line", 0), ch = intOf(p, "character", 0);
            if (line < 0) return 0;
            // A line past the text maps to its end, and a character past its line's end clamps to
            // that end through byteOfUtf16. The offset relies on the line views pointing into
            // doc.utf8.
            if (line >= static_cast<std::int64_t>(lines.size())) return doc.utf8.size();
            const std::string_view l = lines[static_cast<std::size_t>(line)];
            return static_cast<std::size_t>(l.data() - doc.utf8.data()) + byteOfUtf16(l, ch);
        };
        std::size_t a = offset(objectOf(r, "start")), b = offset(objectOf(r, "end"));
        // A reversed range is taken the right way round.
        if (b < a) std::swap(a, b);
        doc.utf8.replace(a, b - a, text);
    }
    // The version is kept when the notification carries none.
    doc.version = intOf(td, "version", doc.version);
    schedule(doc);
}

void LspServer::close(const Json& params)
{
    auto it = docs_.find(stringOf(objectOf(params, "textDocument"), "uri"));
    if (it == docs_.end()) return;
    // The analyzer is stopped first, so no publish can follow the clearing below.
    it->second->analyzer.reset();
    std::set<std::string> uris;
    {
        std::lock_guard<std::mutex> lock(it->second->shared->m);
        // Copied under the lock, since the compile thread writes includeUris.
        uris = it->second->shared->includeUris;
    }
    // The document's own URI is cleared along with every include that had diagnostics.
    uris.insert(it->first);
    for (const std::string& u : uris)
        send_({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", u}, {"diagnostics", Json::array()}}}});
    docs_.erase(it);
}

void LspServer::schedule(Document& doc)
{
    doc.bytes = utf8ToCp437(doc.utf8);
    {
        std::lock_guard<std::mutex> lock(doc.shared->m);
        // Any compile still running for an older revision is discarded by the done callback.
        ++doc.shared->revision;
        doc.shared->utf8 = std::make_shared<const std::string>(doc.utf8);
        doc.shared->version = doc.version;
    }
    // Otherwise each edit pushes dueAt back, so a burst of edits compiles once after a pause of
    // DebounceMs.
    if (options_.Synchronous) {
        submit(doc);
        return;
    }
    doc.due = true;
    doc.dueAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.DebounceMs);
}

void LspServer::submit(Document& doc)
{
    doc.due = false;
    lang::ServiceOptions options;
    options.IncludeFolders = options_.IncludeFolders;
    // Server folders come first, then the client's.
    options.IncludeFolders.insert(options.IncludeFolders.end(), clientFolders_.begin(), clientFolders_.end());
    std::uint64_t revision;
    {
        std::lock_guard<std::mutex> lock(doc.shared->m);
        revision = doc.shared->revision;
    }
    // Captures copies of the sender, the URI and the shared state, not the Document.
    auto done = [send = send_, uri = doc.uri, shared = doc.shared](std::shared_ptr<const lang::Analysis> a,
                                                                   std::uint64_t rev) {
        std::lock_guard<std::mutex> lock(shared->m);
        // Only the compile of the text as it is now counts.
        if (!a || a->Cancelled || rev != shared->revision) return;
        shared->analysis = a;
        shared->analysed = rev;
        publish(send, uri, *shared, *a);
    };
    if (options_.Synchronous) {
        done(lang::Analyze(doc.bytes, doc.path, options), revision);
        return;
    }
    // One analyzer per document, created on first use and reused afterwards.
    if (!doc.analyzer) doc.analyzer = std::make_unique<lang::BackgroundAnalyzer>(done);
    doc.analyzer->submit(doc.bytes, doc.path, options, revision);
}

int LspServer::NextDueMs() const
{
    // -1 when nothing is due. Otherwise the time left for the soonest document, rounded down to
    // milliseconds and never below 0: a document due in 120.4 ms and another already overdue give
    // 0.
    std::int64_t best = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [uri, doc] : docs_) {
        if (!doc->due) continue;
        const std::int64_t ms =
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(doc->dueAt - now).count());
        if (best < 0 || ms < best) best = ms;
    }
    return static_cast<int>(best);
}

void LspServer::RunDue()
{
    const auto now = std::chrono::steady_clock::now();
    // Every document whose time has come is submitted in this one pass.
    for (auto& [uri, doc] : docs_)
        if (doc->due && doc->dueAt <= now) submit(*doc);
}

LspServer::Document* LspServer::document(const Json& params, bool fresh)
{
    auto it = docs_.find(stringOf(objectOf(params, "textDocument"), "uri"));
    if (it == docs_.end()) return nullptr;
    Document& doc = *it->second;
    if (fresh && !options_.Synchronous) {
        // An answer reads the compile of the text as it is now.
        if (doc.due) submit(doc);
        // Without this wait, an answer could read the analysis of an earlier text.
        if (doc.analyzer) doc.analyzer->waitIdle();
    }
    return &doc;
}

namespace {

// The code-page position of a request's "position" in a document; false
// when it lies outside the text.
bool positionOf(const LspServer::Document& doc, const Json& params, lang::Position& at)
{
    const Json& p = objectOf(params, "position");
    // A missing line or character gives -1 and so fails the test below.
    const std::int64_t line = intOf(p, "line"), ch = intOf(p, "character");
    const std::vector<std::string_view> lines = linesOf(doc.utf8);
    if (line < 0 || ch < 0 || line >= static_cast<std::int64_t>(lines.size())) return false;
    const std::string_view l = lines[static_cast<std::size_t>(line)];
    // A character equal to the line's length (the cursor at its end) is accepted.
    if (ch > utf16Length(l)) return false;
    at.Line = static_cast<std::int32_t>(line);
    at.Column = columnOfUtf16(l, ch);
    return true;
}

} // namespace

Json LspServer::hover(Document& doc, const Json& params)
{
    lang::Position at;
    if (!positionOf(doc, params, at)) return nullptr;
    const auto a = doc.analysis();
    const std::optional<lang::Hover> h = lang::HoverAt(a.get(), doc.bytes, at);
    if (!h) return nullptr;
    std::string value = "```atov\n" + utf8(h->Text) + "\n```";
    // An intrinsic's help page follows its prototype.
    const std::vector<std::string_view> cp = linesOf(doc.bytes);
    const std::string_view line = cp[static_cast<std::size_t>(at.Line)];
    const auto from = static_cast<std::size_t>(std::clamp(h->Where.Start.Column, 0, static_cast<std::int32_t>(line.size())));
    const auto to = static_cast<std::size_t>(std::clamp(h->Where.End.Column, 0, static_cast<std::int32_t>(line.size())));
    std::string word(line.substr(from, to > from ? to - from : 0));
    if (!word.empty() && std::all_of(word.begin(), word.end(), isNameChar))
        if (const std::optional<TIntrinsicHelp> help = IntrinsicHelp(word)) value = IntrinsicHelpMarkdown(*help);
    const std::vector<std::string_view> lines = linesOf(doc.utf8);
    return {{"contents", {{"kind", "markdown"}, {"value", value}}}, {"range", rangeIn(lines, h->Where)}};
}

Json LspServer::definition(Document& doc, const Json& params, bool references)
{
    lang::Position at;
    Json out = Json::array();
    if (!positionOf(doc, params, at)) return out;
    const auto a = doc.analysis();
    const std::vector<lang::Location> found =
        references ? lang::ReferencesAt(a.get(), doc.bytes, at) : lang::DefinitionAt(a.get(), doc.bytes, at);
    // value throws when includeDeclaration is not a boolean, which Handle turns into an
    // invalid-params error.
    const bool withDeclaration = !references || objectOf(params, "context").value("includeDeclaration", true);
    const std::vector<std::string_view> lines = linesOf(doc.utf8);
    const std::vector<lang::Location> declared =
        references && !withDeclaration ? lang::DefinitionAt(a.get(), doc.bytes, at) : std::vector<lang::Location>{};
    for (const lang::Location& l : found) {
        bool isDeclaration = false;
        // When declarations are excluded, a reference is dropped if its file and range equal any
        // definition found at the position.
        for (const lang::Location& d : declared) isDeclaration = isDeclaration || (d.File == l.File && d.Where == l.Where);
        if (isDeclaration) continue;
        // An empty File stands for the document itself.
        if (l.File.empty()) {
            out.push_back({{"uri", doc.uri}, {"range", rangeIn(lines, l.Where)}});
        } else {
            const std::string path = fs::absolute(l.File).lexically_normal().string();
            // An include the client has open is measured in its own text.
            const auto open = docs_.find(PathToUri(path));
            out.push_back({{"uri", PathToUri(path)},
                           {"range", open != docs_.end() ? rangeIn(linesOf(open->second->utf8), l.Where) : plainRange(l.Where)}});
        }
    }
    return out;
}

Json LspServer::completion(Document& doc, const Json& params)
{
    Json items = Json::array();
    lang::Position at;
    if (!positionOf(doc, params, at)) return {{"isIncomplete", false}, {"items", items}};
    const auto a = doc.analysis();
    const lang::Completion c = lang::Complete(a.get(), doc.bytes, at);
    const Json range = rangeIn(linesOf(doc.utf8), c.Replace);
    for (const lang::CompletionItem& i : c.Items) {
        // A snippet is sent only when the client supports snippets and the item has one; format 2
        // marks snippet text and 1 marks plain text.
        const bool snippet = snippets_ && !i.Snippet.empty();
        Json item = {{"label", utf8(i.Label)},
                     {"kind", completionKind(i.Kind)},
                     {"detail", utf8(i.Detail)},
                     {"insertTextFormat", snippet ? 2 : 1},
                     {"textEdit", {{"range", range}, {"newText", utf8(snippet ? i.Snippet : i.Insert)}}}};
        if (i.Kind == lang::SymbolKind::Intrinsic)
            if (const std::optional<TIntrinsicHelp> help = IntrinsicHelp(i.Label))
                item["documentation"] = {{"kind", "markdown"}, {"value", help->Summary}};
        items.push_back(std::move(item));
    }
    return {{"isIncomplete", false}, {"items", items}};
}

Json LspServer::signatureHelp(Document& doc, const Json& params)
{
    lang::Position at;
    if (!positionOf(doc, params, at)) return nullptr;
    const auto a = doc.analysis();
    const std::optional<lang::SignatureHelp> s = lang::SignatureAt(a.get(), doc.bytes, at);
    if (!s) return nullptr;
    // Every character of the code page is one UTF-16 unit: offsets stay.
    Json parameters = Json::array();
    // Each parameter's label is a [start, end) pair of offsets into the signature's label.
    for (const auto& [start, length] : s->Parameters) parameters.push_back({{"label", {start, start + length}}});
    Json sig = {{"label", utf8(s->Label)}, {"parameters", parameters}};
    // The name before "(", or the whole label when it has none.
    std::string name = s->Label.substr(0, s->Label.find('('));
    if (const std::optional<TIntrinsicHelp> help = IntrinsicHelp(name))
        sig["documentation"] = {{"kind", "markdown"}, {"value", help->Summary}};
    return {{"signatures", Json::array({sig})}, {"activeSignature", 0}, {"activeParameter", s->Active}};
}

Json LspServer::documentSymbols(Document& doc)
{
    const auto a = doc.analysis();
    Json out = Json::array();
    // No analysis has finished yet, so there are no symbols.
    if (!a) return out;
    const std::vector<std::string_view> lines = linesOf(doc.utf8);
    std::function<Json(const lang::DocumentSymbol&, int)> convert = [&](const lang::DocumentSymbol& s, int depth) {
        Json children = Json::array();
        // Children deeper than 32 levels are dropped, which bounds the recursion.
        if (depth < 32)
            for (const lang::DocumentSymbol& c : s.Children) children.push_back(convert(c, depth + 1));
        return Json{{"name", s.Name.empty() ? std::string("?") : utf8(s.Name)},
                    {"detail", utf8(s.Detail)},
                    {"kind", symbolKind(s.Kind)},
                    {"range", rangeIn(lines, s.Whole)},
                    {"selectionRange", rangeIn(lines, s.Selection)},
                    {"children", children}};
    };
    for (const lang::DocumentSymbol& s : lang::DocumentSymbols(*a)) out.push_back(convert(s, 0));
    return out;
}

Json LspServer::semanticTokens(Document& doc)
{
    const auto a = doc.analysis();
    const lang::NameClasses none;
    // Before the first analysis, lines are still classified, only without the analysis's name
    // classes.
    const lang::NameClasses* names = a ? &a->Names : &none;
    const std::vector<std::string_view> cp = linesOf(doc.bytes), lines = linesOf(doc.utf8);
    std::vector<std::int64_t> data;
    // The lexer state carries from one line into the next.
    lang::LexState state{};
    std::int64_t lastLine = 0, lastStart = 0;
    std::vector<lang::ClassedToken> tokens;
    for (std::size_t i = 0; i < cp.size(); ++i) {
        tokens.clear();
        state = lang::ClassifyLine(cp[i], state, names, tokens);
        // Code-page and UTF-8 lines are paired by index.
        const std::string_view line = i < lines.size() ? lines[i] : std::string_view();
        for (const lang::ClassedToken& t : tokens) {
            const auto [type, modifiers] = tokenType(t.Class);
            if (type < 0 || t.Length <= 0) continue;
            const std::int64_t start = utf16OfColumn(line, t.Start);
            // Measured from the end column, so a token containing a four-byte character counts two
            // units for it.
            const std::int64_t length = utf16OfColumn(line, std::int64_t{t.Start} + t.Length) - start;
            if (length <= 0) continue;
            const std::int64_t row = static_cast<std::int64_t>(i);
            // Each token is sent relative to the previous one. Tokens at (0,4), (0,10) and (2,1)
            // give line deltas 0, 0, 2 and start values 4, 6, 1, because a start is relative only
            // on the same line.
            data.push_back(row - lastLine);
            data.push_back(row == lastLine ? start - lastStart : start);
            data.push_back(length);
            data.push_back(type);
            data.push_back(modifiers);
            lastLine = row;
            lastStart = start;
        }
    }
    return {{"data", data}};
}

} // namespace atov::cli
