// atov lsp driven as an editor drives it: a process spoken to over its
// standard input and output.
#include "cli/LspServer.h"
#include "cli/tests/ProtocolClient.h"
#include "cli/tests/ToolProcess.h"

#include <gtest/gtest.h>

namespace atov::clitest {
namespace {

// Rows from 0, as the protocol counts them.
const char* const kBroken = "int Total;\r\n"              // 0
                            "proc Add(N);\r\n"            // 1
                            "int N;\r\n"                  // 2
                            "begin\r\n"                   // 3
                            "Total:= Total + N;\r\n"      // 4
                            "\r\n"                        // 5
                            "end;\r\n"                    // 6
                            "begin\r\n"                   // 7
                            "Total:= 0;\r\n"              // 8
                            "Add(3);\r\n"                 // 9
                            "IntOut(0, Total +);\r\n"     // 10
                            "end\r\n";                    // 11

class LspClient : public ProtocolClient {
public:
    explicit LspClient(const std::vector<std::string>& args = {"lsp"}) : ProtocolClient(ATOV_EXE, args) {}
    Json request(const std::string& method, const Json& params = Json::object())
    {
        const int id = ++id_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        return waitFor([id](const Json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); },
                       "answer to " + method);
    }
    void notify(const std::string& method, const Json& params)
    {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }
    // The next diagnostics published for a document.
    Json diagnostics(const std::string& uri)
    {
        return waitFor(
            [&uri](const Json& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri;
            },
            "diagnostics of " + uri)["params"];
    }
    void initialize(const Json& options = Json::object())
    {
        ASSERT_TRUE(started());
        const Json r = request("initialize", {{"processId", nullptr}, {"capabilities", Json::object()},
                                              {"initializationOptions", options}});
        ASSERT_TRUE(r.contains("result")) << r.dump();
        notify("initialized", Json::object());
    }
    void open(const std::string& uri, const std::string& text, int version = 1)
    {
        notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uri}, {"languageId", "atov"}, {"version", version}, {"text", text}}}});
    }
    Json at(const std::string& method, const std::string& uri, int line, int character)
    {
        return request(method, {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
    }

private:
    int id_ = 0;
};

class LspTest : public ToolProcessTest {
protected:
    LspTest() : ToolProcessTest("atov-lsp-test-") {}
    std::string uriOf(const std::string& name) { return cli::PathToUri((dir / name).string()); }
};

TEST_F(LspTest, DiagnosticsHoverDefinitionCompletionAndTheFix)
{
    const std::string uri = uriOf("prog.tov");
    LspClient lsp;
    lsp.initialize();
    lsp.open(uri, kBroken);

    // The error, with the range of its token (the ")" after "+").
    Json d = lsp.diagnostics(uri);
    EXPECT_EQ(d.value("version", 0), 1);
    ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
    const Json e = d["diagnostics"][0];
    EXPECT_EQ(e.value("severity", 0), 1);
    EXPECT_EQ(e["range"]["start"].value("line", -1), 10);
    EXPECT_EQ(e["range"]["start"].value("character", -1), 17);
    EXPECT_EQ(e["range"]["end"].value("character", -1), 18);

    // Hover: an intrinsic shows its prototype and help page, a variable its declaration.
    Json h = lsp.at("textDocument/hover", uri, 10, 2)["result"];
    const std::string intrinsic = h["contents"].value("value", "");
    EXPECT_NE(intrinsic.find("IntOut"), std::string::npos) << intrinsic;
    EXPECT_NE(intrinsic.find("device"), std::string::npos) << intrinsic;
    EXPECT_GT(intrinsic.size(), 60u) << "the help text is missing: " << intrinsic;
    h = lsp.at("textDocument/hover", uri, 4, 16)["result"];
    EXPECT_NE(h["contents"].value("value", "").find("int N"), std::string::npos) << h.dump();
    EXPECT_EQ(h["range"]["start"].value("character", -1), 16);

    // Definition of the call's procedure: its name on row 1.
    Json def = lsp.at("textDocument/definition", uri, 9, 1)["result"];
    ASSERT_EQ(def.size(), 1u) << def.dump();
    EXPECT_EQ(def[0].value("uri", ""), uri);
    EXPECT_EQ(def[0]["range"]["start"].value("line", -1), 1);
    // References of Total: the declaration and its four uses.
    Json refs = lsp.request("textDocument/references", {{"textDocument", {{"uri", uri}}},
                                                        {"position", {{"line", 8}, {"character", 1}}},
                                                        {"context", {{"includeDeclaration", true}}}})["result"];
    EXPECT_EQ(refs.size(), 5u) << refs.dump();

    // Completion in the procedure's body (the empty row 5): its argument,
    // the global, the procedure, intrinsics as snippets.
    Json items = lsp.at("textDocument/completion", uri, 5, 0)["result"]["items"];
    std::map<std::string, Json> byLabel;
    for (const Json& i : items) byLabel[i.value("label", "")] = i;
    EXPECT_TRUE(byLabel.count("N"));
    EXPECT_TRUE(byLabel.count("Total"));
    EXPECT_TRUE(byLabel.count("Add"));
    ASSERT_TRUE(byLabel.count("IntOut"));
    EXPECT_EQ(byLabel["IntOut"].value("insertTextFormat", 0), 2);
    EXPECT_NE(byLabel["IntOut"]["textEdit"].value("newText", "").find("${1:"), std::string::npos);

    // Signature help inside the call: the second argument.
    Json sig = lsp.at("textDocument/signatureHelp", uri, 10, 11)["result"];
    EXPECT_EQ(sig.value("activeParameter", -1), 1) << sig.dump();

    // The fix: the "+" goes (an incremental change); the error is cleared.
    lsp.notify("textDocument/didChange",
               {{"textDocument", {{"uri", uri}, {"version", 2}}},
                {"contentChanges", {{{"range", {{"start", {{"line", 10}, {"character", 15}}},
                                                {"end", {{"line", 10}, {"character", 17}}}}},
                                     {"text", ""}}}}});
    d = lsp.diagnostics(uri);
    EXPECT_EQ(d.value("version", 0), 2);
    EXPECT_TRUE(d["diagnostics"].empty()) << d.dump();

    Json symbols = lsp.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}})["result"];
    bool hasAdd = false;
    for (const Json& s : symbols) hasAdd = hasAdd || s.value("name", "") == "Add";
    EXPECT_TRUE(hasAdd) << symbols.dump();
    EXPECT_FALSE(lsp.request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}})["result"]["data"].empty());

    EXPECT_TRUE(lsp.request("shutdown").contains("result"));
    lsp.notify("exit", Json::object());
    EXPECT_EQ(lsp.wait(5000), 0);
}

TEST_F(LspTest, IncludesFromTheDocumentsFolderAndConfiguredFolders)
{
    fs::create_directories(dir / "lib");
    write("lib/util.tov", "proc Show(V);\r\nint V;\r\nbegin\r\nIntOut(0, V +);\r\nend;\r\n");
    write("near.tov", "define Ten = 10;\r\n");
    const std::string uri = uriOf("main.tov");
    const std::string text = "include near.tov;\r\ninclude util.tov;\r\nbegin\r\nShow(Ten)\r\nend\r\n";
    LspClient lsp;
    lsp.initialize({{"includeFolders", {(dir / "lib").string()}}});
    lsp.open(uri, text);
    // The include's error goes to the include file.
    const std::string utilUri = cli::PathToUri((dir / "lib" / "util.tov").string());
    Json d = lsp.diagnostics(uri);
    std::optional<Json> inc;
    for (const Json& m : lsp.log)
        if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == utilUri)
            inc = m["params"];
    if (!inc) inc = lsp.diagnostics(utilUri);
    ASSERT_EQ((*inc)["diagnostics"].size(), 1u) << inc->dump();
    EXPECT_EQ((*inc)["diagnostics"][0]["range"]["start"].value("line", -1), 3);
    // Definitions reach into both includes.
    Json def = lsp.at("textDocument/definition", uri, 3, 1)["result"];
    ASSERT_EQ(def.size(), 1u) << def.dump();
    EXPECT_EQ(def[0].value("uri", ""), utilUri);
    def = lsp.at("textDocument/definition", uri, 3, 6)["result"];
    ASSERT_EQ(def.size(), 1u) << def.dump();
    EXPECT_EQ(def[0].value("uri", ""), uriOf("near.tov"));
    // The include fixed and saved: the document is compiled again and the
    // include's diagnostics are cleared.
    write("lib/util.tov", "proc Show(V);\r\nint V;\r\nbegin\r\nIntOut(0, V);\r\nend;\r\n");
    lsp.notify("textDocument/didSave", {{"textDocument", {{"uri", utilUri}}}});
    EXPECT_TRUE(lsp.diagnostics(utilUri)["diagnostics"].empty());
    lsp.request("shutdown");
    lsp.notify("exit", Json::object());
    EXPECT_EQ(lsp.wait(5000), 0);
}

TEST_F(LspTest, Utf16ColumnsAroundCharactersOutsideTheBasicPlane)
{
    const std::string uri = uriOf("wide.tov");
    // "é" is one UTF-16 unit and one code-page character; the emoji (none in
    // the code page) is two units and one character ("?").
    const std::string text = "int A;\r\nbegin\r\nA:= 1; \\ \xc3\xa9 \xf0\x9f\x98\x80 \\ A:= A +;\r\nend\r\n";
    LspClient lsp;
    lsp.initialize();
    lsp.open(uri, text);
    Json d = lsp.diagnostics(uri);
    ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
    // "A:= 1; \ é 😀 \ A:= A +;": the ";" after "+" is UTF-16 column 23.
    EXPECT_EQ(d["diagnostics"][0]["range"]["start"].value("character", -1), 23) << d.dump();
    // A hover on the last A (UTF-16 column 20) finds the variable.
    Json h = lsp.at("textDocument/hover", uri, 2, 20)["result"];
    EXPECT_EQ(h["range"]["start"].value("character", -1), 20) << h.dump();
    // An edit after the emoji lands where the client means it: "A +" becomes "A + 1".
    lsp.notify("textDocument/didChange",
               {{"textDocument", {{"uri", uri}, {"version", 2}}},
                {"contentChanges",
                 {{{"range", {{"start", {{"line", 2}, {"character", 23}}}, {"end", {{"line", 2}, {"character", 23}}}}},
                   {"text", " 1"}}}}});
    EXPECT_TRUE(lsp.diagnostics(uri)["diagnostics"].empty());
    lsp.request("shutdown");
    lsp.notify("exit", Json::object());
    EXPECT_EQ(lsp.wait(5000), 0);
}

TEST_F(LspTest, AnswersEveryRequestWhateverItGets)
{
    const std::string uri = uriOf("p.tov");
    LspClient lsp;
    // Before initialize: refused, not ignored.
    Json r = lsp.request("textDocument/hover", {{"textDocument", {{"uri", uri}}}});
    EXPECT_EQ(r["error"].value("code", 0), -32002);
    lsp.initialize();
    // Junk on the stream, a body that is no JSON, values that are no objects.
    lsp.sendRaw("junk\r\n\r\nContent-Length: 3\r\n\r\n{]}");
    EXPECT_EQ(lsp.waitFor([](const Json& m) { return m.contains("error"); }, "parse error")["error"].value("code", 0),
              -32700);
    lsp.send(Json::array({1, 2, 3}));
    EXPECT_EQ(lsp.waitFor([](const Json& m) { return m.contains("error"); }, "invalid request")["error"].value("code", 0),
              -32600);
    EXPECT_EQ(lsp.request("no/such/method")["error"].value("code", 0), -32601);
    lsp.open(uri, "begin\r\nend\r\n");
    lsp.diagnostics(uri);
    // Positions outside the text, wrong types, documents never opened: empty answers.
    const struct {
        const char* method;
        Json params;
    } cases[] = {
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 99}, {"character", 0}}}}},
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 999}}}}},
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", -1}, {"character", -5}}}}},
        {"textDocument/definition", {{"textDocument", {{"uri", uri}}}, {"position", "here"}}},
        {"textDocument/references", {{"textDocument", {{"uri", uri}}}}},
        {"textDocument/completion", {{"textDocument", {{"uri", uriOf("never.tov")}}}}},
        {"textDocument/signatureHelp", {{"textDocument", 5}}},
        {"textDocument/documentSymbol", Json::array()},
        {"textDocument/semanticTokens/full", {{"textDocument", {{"uri", uriOf("never.tov")}}}}},
    };
    for (const auto& c : cases) {
        const Json a = lsp.request(c.method, c.params);
        EXPECT_TRUE(a.contains("result") || a.contains("error")) << c.method << " " << c.params.dump();
    }
    // Edits past the end of the text clamp to it.
    lsp.notify("textDocument/didChange",
               {{"textDocument", {{"uri", uri}, {"version", 2}}},
                {"contentChanges", {{{"range", {{"start", {{"line", 50}, {"character", 3}}}, {"end", {{"line", 2}, {"character", 0}}}}},
                                     {"text", "\\ tail"}}}}});
    EXPECT_TRUE(lsp.diagnostics(uri)["diagnostics"].empty());
    // After shutdown requests are refused; "exit" ends with 0.
    lsp.request("shutdown");
    EXPECT_EQ(lsp.request("textDocument/hover", cases[0].params)["error"].value("code", 0), -32600);
    lsp.notify("exit", Json::object());
    EXPECT_EQ(lsp.wait(5000), 0);
}

TEST_F(LspTest, ExitWithoutShutdownIsAFailure)
{
    LspClient lsp;
    lsp.initialize();
    lsp.notify("exit", Json::object());
    EXPECT_EQ(lsp.wait(5000), 1);
}

} // namespace
} // namespace atov::clitest
