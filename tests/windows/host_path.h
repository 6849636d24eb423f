// A file of the build machine as a Windows program under Wine names it: Wine maps the machine's root
// folder as drive Z:.
#pragma once

#include <string>

inline std::wstring HostPath(const char* path) {
    std::wstring out = L"Z:";
    for (const char* c = path; *c != '\0'; ++c) {
        out += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return out;
}
