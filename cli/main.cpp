#include "cli/Cli.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(true);
    // A reader that closes our output (atov run ... | head -1) ends the run
    // quietly through a failed write instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return atov::cli::Main(args, std::cout, std::cerr);
}
