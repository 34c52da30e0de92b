#pragma once
// The language server of `atov lsp`, without its transport: messages in,
// messages out. It keeps the open documents (UTF-8 as the client sends
// them, code page 437 as the compiler reads them), compiles each one in
// memory after it changes (debounced; a newer change cancels an older
// compile) and answers from the language service: diagnostics, hover,
// definition, references, completion, document symbols, semantic tokens
// and signature help. Every request gets an answer; a position outside the
// text gets an empty one; no input ends the server but "exit".
//
// Positions follow the protocol: 0-based lines, columns in UTF-16 code
// units, converted to the compiler's rows and code-page columns and back.
#include "cli/JsonRpc.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace atov::cli {

struct LspOptions {
    // Compile on the calling thread at once (tests, fuzzing) instead of in
    // a background thread per document after the debounce delay.
    bool Synchronous = false;
    int DebounceMs = 15;
    std::vector<std::string> IncludeFolders; // beside those the client configures
};

class LspServer {
public:
    // `send` may be called from the compile threads too (diagnostics).
    using Sender = std::function<void(const rpc::Json&)>;
    LspServer(Sender send, LspOptions options);
    ~LspServer();
    LspServer(const LspServer&) = delete;
    LspServer& operator=(const LspServer&) = delete;

    // One message of the client (any JSON value).
    void Handle(const rpc::Json& message);
    // Milliseconds until a debounced compile is due (-1: none waits).
    int NextDueMs() const;
    // Starts the compiles that are due.
    void RunDue();
    // Whether "exit" came, and the process's status then (0 after a shutdown).
    bool Exited() const { return exited_; }
    int ExitCode() const { return shutdown_ ? 0 : 1; }

    struct Document;

private:
    void request(const rpc::Json& id, const std::string& method, const rpc::Json& params);
    void notification(const std::string& method, const rpc::Json& params);
    void reply(const rpc::Json& id, rpc::Json result);
    void error(const rpc::Json& id, int code, const std::string& message);

    void open(const rpc::Json& params);
    void change(const rpc::Json& params);
    void close(const rpc::Json& params);
    void configure(const rpc::Json& settings);
    void schedule(Document& doc);
    void submit(Document& doc);
    // The document of a request's textDocument.uri, with its analysis up to date.
    Document* document(const rpc::Json& params, bool fresh);

    rpc::Json hover(Document& doc, const rpc::Json& params);
    rpc::Json definition(Document& doc, const rpc::Json& params, bool references);
    rpc::Json completion(Document& doc, const rpc::Json& params);
    rpc::Json signatureHelp(Document& doc, const rpc::Json& params);
    rpc::Json documentSymbols(Document& doc);
    rpc::Json semanticTokens(Document& doc);

    Sender send_;
    LspOptions options_;
    std::vector<std::string> clientFolders_;
    bool initialized_ = false, shutdown_ = false, exited_ = false;
    bool snippets_ = true;
    std::map<std::string, std::unique_ptr<Document>> docs_;
};

// file: URIs and paths (percent-encoding both ways).
std::string UriToPath(const std::string& uri);
std::string PathToUri(const std::string& path);

} // namespace atov::cli
