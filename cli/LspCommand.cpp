/*
 * Runs the language server loop. It parses -I and --stdio, then moves the protocol onto private
 * descriptors. It then alternates between two steps: waiting for input, with a timeout set by the
 * next compile that falls due, and feeding the bytes read to a FrameParser whose bodies go to
 * LspServer::Handle. After each wake-up it runs the compiles whose debounce has expired. The loop
 * ends at end of input, on a poll or read error, or once the server has seen "exit", and it
 * returns the server's exit code.
 */
#include "cli/LspCommand.h"

#include "cli/Cli.h"
#include "cli/JsonRpc.h"
#include "cli/LspServer.h"

#include <cerrno>
#include <ostream>
#include <poll.h>
#include <unistd.h>

namespace atov::cli {

int LspCommand(const std::vector<std::string>& args, std::ostream& err)
{
    LspOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-I" && i + 1 < args.size()) {
            options.IncludeFolders.push_back(args[++i]);
        } else if (args[i] == "--stdio") {
            // What clients pass to say how they talk; standard streams it is.
        } else {
            err << "atov: unknown argument " << args[i] << "\nUsage: atov lsp [-I DIR]...\n";
            return ExitUsage;
        }
    }
    rpc::ProtocolFds fds;
    if (!rpc::TakeStandardStreams(fds, false)) {
        err << "atov: cannot set up the standard streams\n";
        return ExitCantCreate;
    }
    rpc::MessageWriter writer(fds.out);
    LspServer server([&writer](const rpc::Json& m) { writer.send(m); }, options);
    rpc::FrameParser parser;
    char chunk[65536];
    while (!server.Exited()) {
        // Input, or the next compile that falls due.
        pollfd p{fds.in, POLLIN, 0};
        // NextDueMs gives -1 when nothing is due, which poll takes as waiting without limit. A
        // timeout returns 0 and falls through to RunDue.
        const int ready = ::poll(&p, 1, server.NextDueMs());
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = ::read(fds.in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the client went away
            parser.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
            // Exited is checked between bodies, so nothing after "exit" in the same read is
            // handled.
            for (std::string body; !server.Exited() && parser.take(body);) server.Handle(rpc::ParseBody(body));
        }
        // Runs after reads too, so a steady stream of input does not hold back a compile that is
        // already due.
        server.RunDue();
    }
    return server.ExitCode();
}

} // namespace atov::cli
