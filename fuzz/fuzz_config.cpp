// The configuration loader on arbitrary texts: it never crashes, throws or hangs, a refusal has a
// reason and a line of the text, and what it takes is written and read back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigRead read = ParseConfig(text);
    if (!read.ok()) {
        const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
        if (read.reason.empty() || read.line < 0 || read.line > lines) {
            std::abort();
        }
        return 0;
    }
    const ConfigRead again = ParseConfig(FormatConfig(*read.config));
    if (!again.ok() || !(*again.config == *read.config)) {
        std::abort();
    }
    return 0;
}
