// The profiles' form read from a text (private to reference/; the fuzz target reads texts with it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reference/profile.h"

namespace reference {

// The profiles of a text of the profiles file's form; ReferenceError (Refused) "source: line N: reason"
// for any fault, and no other exception but std::bad_alloc.
std::vector<Profile> ParseProfiles(std::string_view text, const std::string& source);

}  // namespace reference
