// The reference instrument's readers on arbitrary bytes: a profiles text is taken or refused with a
// reason naming the source and a line of the text, never another exception; a reply line is a
// number, an error entry or neither, and shows as printable ASCII of bounded length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "reference/instrument.h"
#include "reference/profile_text.h"
#include "reference/reply_text.h"

namespace {

void CheckProfiles(std::string_view text) {
    try {
        for (const reference::Profile& profile : reference::ParseProfiles(text, "fuzz")) {
            if (profile.name.empty() || profile.baud < 2400 || profile.baud > 19200 ||
                !(profile.minSetpointC < profile.maxSetpointC) ||
                profile.setSetpoint.find("{value}") == std::string::npos) {
                std::abort();
            }
        }
    } catch (const reference::ReferenceError& error) {
        const std::string what = error.what();
        if (error.Kind() != reference::ErrorKind::Refused || what.rfind("fuzz: ", 0) != 0) {
            std::abort();
        }
        if (what.rfind("fuzz: line ", 0) == 0) {
            const long line = std::strtol(what.c_str() + 11, nullptr, 10);
            if (line < 1 || line > std::count(text.begin(), text.end(), '\n') + 1) {
                std::abort();
            }
        }
    } catch (const std::bad_alloc&) {
    }
}

void CheckReply(std::string_view line) {
    const std::string shown = reference::ShownBytes(line);
    if (shown.size() > 60 * 4 + 40 ||
        !std::all_of(shown.begin(), shown.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        std::abort();
    }
    if (const auto value = reference::ParseReplyNumber(line); value && !(*value >= -100000.0 && *value <= 100000.0)) {
        std::abort();
    }
    reference::ParseErrorEntry(line);
    const std::string setpoint =
        reference::FormatSetpoint(static_cast<double>(line.size()) - 50.25, static_cast<int>(line.size() % 7));
    if (setpoint.empty() || setpoint.find(',') != std::string::npos) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckProfiles(text);
    CheckReply(text.substr(0, reference::MAX_REPLY_BYTES));
    return 0;
}
