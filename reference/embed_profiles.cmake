# Writes the profiles file into a C++ source as one raw string: cmake -DINPUT=... -DOUTPUT=... -P this.
# Run at build time, so the program always carries the file as it is in the source tree.
file(READ "${INPUT}" text)
set(delimiter "veldrin_profiles")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's end )${delimiter}\": it cannot be embedded")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Made from ${INPUT} by reference/embed_profiles.cmake at build time.\n"
  "#include \"reference/builtin_profiles.h\"\n\n"
  "namespace reference {\n\n"
  "std::string_view BuiltInProfilesText() {\n"
  "    return R\"${delimiter}(${text})${delimiter}\";\n"
  "}\n\n"
  "}  // namespace reference\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
