// What differs between the systems in finding the certificate's fonts (private to report/).
#pragma once

#include <string_view>

namespace report {

// What to do when DejaVu Sans is missing, in a sentence.
std::string_view MissingFontAdvice();

}  // namespace report
