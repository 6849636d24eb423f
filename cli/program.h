// veldrin-cli as a whole: the command line (UTF-8, the program's name first) to the exit code. The
// process's entry point only hands its arguments over in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace cli {

int Main(const std::vector<std::string>& args);

}  // namespace cli
