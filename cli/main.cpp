// veldrin-cli: the transmitter from a script or a production line.
#include <string>
#include <vector>

#include "cli/program.h"

#ifdef _WIN32
#include "diag/trace.h"

// The command line as Windows holds it, in UTF-16 (the ANSI code page cannot hold "Jörg" or "温度").
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.push_back(diag::Utf8(argv[i]));
    }
    return cli::Main(args);
}
#else
int main(int argc, char** argv) {
    return cli::Main(std::vector<std::string>(argv, argv + argc));
}
#endif
