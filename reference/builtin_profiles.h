// The text of res/reference-profiles.json, compiled in (private to reference/; the source is made
// at build time by embed_profiles.cmake).
#pragma once

#include <string_view>

namespace reference {

std::string_view BuiltInProfilesText();

}  // namespace reference
