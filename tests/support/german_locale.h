// Switches the C library to a German locale, whose decimal separator is a comma, as a window
// toolkit does for a German user; restores the previous locale when it goes.
#pragma once

#include <clocale>
#include <string>

namespace test_support {

class GermanLocale {
public:
    GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        // The name on Linux (scripts/setup.sh generates it), then the names of the Windows C library.
        for (const char* name : {"de_DE.UTF-8", "de-DE", "German_Germany.1252"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = *std::localeconv()->decimal_point == ',';
                break;
            }
        }
    }
    ~GermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    // True when a locale with a decimal comma is in force; tests assert it, so that they cannot
    // pass without one.
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace test_support
