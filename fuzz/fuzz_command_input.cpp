// Number parsing of the window's fields on arbitrary texts: never crashes, and the value with one
// more decimal digit agrees with the value cut to whole units.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transmitter/command_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i) {
        // Mostly the characters of numbers, so the parser's paths are reached.
        static const wchar_t kAlphabet[] = L"0123456789+-.eE \t5x\u3000";
        text.push_back(data[i] < 200 ? kAlphabet[data[i] % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)]
                                     : static_cast<wchar_t>(data[i]));
    }
    for (bool exponent : {false, true}) {
        const auto whole = ParseScaledDecimal(text, 0, exponent);
        const auto tenths = ParseScaledDecimal(text, 1, exponent);
        if (whole.has_value() && tenths.has_value() && *tenths / 10 != *whole) {
            std::abort();
        }
        if (tenths.has_value() && !whole.has_value()) {
            std::abort();
        }
    }
    (void)MakeDownloadFrame(8, text, text);
    (void)MakeTestFrame(-1, text);
    (void)MakeCorrectionFrame(text);
    return 0;
}
