// VELDRIN.exe's resources as Windows reads them (under Wine): the version record through the version
// API, the manifest through an activation context made from it, the icon group entry by entry.
#include "tests/windows/host_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks a built program file's version numbers and strings, manifest and icons against values
// written out here, without running the program. The two version tests each take a fresh copy of
// the record from one helper and look values up inside it. The manifest and icon tests map the
// file as data and find resources by type, id and language, and one of them also has the system
// build an activation context from the file. The tests share only the constants below, so they can
// run in any order. Pointers into a record or a mapped module hold only while that buffer or
// module lives.
const std::wstring PROGRAM = HostPath(VELDRIN_PROGRAM);
// The sublanguage sits above bit 10: (2 << 10) | 4 = 0x0804, the same number the version record's
// translation must carry.
constexpr WORD CHINESE_PRC = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
constexpr WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The resource types, wide (windows.h gives them in the character set of the build).
const wchar_t* const MANIFEST = MAKEINTRESOURCEW(24);
const wchar_t* const GROUP_ICON = MAKEINTRESOURCEW(14);
const wchar_t* const ICON = MAKEINTRESOURCEW(3);

// Gives the raw record, or an empty vector when the size query or the read fails, so callers must
// check for empty first. VerQueryValueW hands out pointers into this buffer, so the vector must
// outlive them.
std::vector<BYTE> VersionRecord() {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(PROGRAM.c_str(), &ignored);
    std::vector<BYTE> record(size);
    if (size == 0 || !GetFileVersionInfoW(PROGRAM.c_str(), 0, size, record.data())) {
        record.clear();
    }
    return record;
}

TEST(Resources, TheVersionRecordNumbersAndKind) {
    std::vector<BYTE> record = VersionRecord();
    ASSERT_FALSE(record.empty()) << "no version record in " << VELDRIN_PROGRAM;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD{MAKELONG(0, 2)}) << "2.0";
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD{MAKELONG(1, 1)}) << "1.1";
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileOS, DWORD{VOS_NT_WINDOWS32});
    EXPECT_EQ(fixed->dwFileType, DWORD{VFT_APP});
    // The mask says which flag bits are valid; bits outside it carry no meaning and are left out
    // of the check.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes here: one pair of language and code page is 4 bytes. A second pair
    // would make it 8.
    ASSERT_EQ(length, 2 * sizeof(WORD)) << "one translation";
    EXPECT_EQ(translation[0], 0x0804) << "Chinese (PRC)";
    EXPECT_EQ(translation[1], 1200) << "Unicode";
}

TEST(Resources, TheVersionRecordStrings) {
    std::vector<BYTE> record = VersionRecord();
    ASSERT_FALSE(record.empty());
    const struct {
        const wchar_t* name;
        std::wstring value;
    } fields[] = {
        {L"FileVersion", L"2.0.1.1"},
        {L"ProductVersion", L"2.0.1.1"},
        {L"CompanyName", L"智能温度变送器调试工具"},
        {L"FileDescription", L"VELDRIN"},
        {L"InternalName", L"VELDRIN.exe"},
        {L"OriginalFilename", L"VELDRIN.exe"},
        {L"ProductName", L" 温度变送器调试工具 " VELDRIN_MODEL},
    };
    for (const auto& field : fields) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + field.name;
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(record.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            << "no " << std::string(field.name, field.name + wcslen(field.name));
        // The comparison is exact, so even the leading space in ProductName counts.
        EXPECT_EQ(std::wstring(value), field.value);
    }
    wchar_t* copyright = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\StringFileInfo\\080404b0\\LegalCopyright",
                               reinterpret_cast<void**>(&copyright), &length));
    EXPECT_GT(wcslen(copyright), 0u);
}

// Releases the context even when a failed ASSERT returns early from the test. CreateActCtxW
// reports failure as INVALID_HANDLE_VALUE, not null, hence the initial value and the test in the
// destructor.
struct ActivationContext {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~ActivationContext() {
        if (h != INVALID_HANDLE_VALUE) {
            ReleaseActCtx(h);
        }
    }
};

TEST(Resources, TheManifestIsEnglishAndReadByTheLoader) {
    // Mapped as data, the program's code does not run and its imports are not resolved.
    HMODULE module =
        LoadLibraryExW(PROGRAM.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceExW(module, MANIFEST, MAKEINTRESOURCEW(1), ENGLISH_US), nullptr);
    FreeLibrary(module);

    // Made as the loader makes it at start: the XML must parse and its dependencies be found.
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // Without this flag lpResourceName is ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = PROGRAM.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    ActivationContext context;
    context.h = CreateActCtxW(&request);
    ASSERT_NE(context.h, INVALID_HANDLE_VALUE) << "error " << GetLastError();

    // The common controls of version 6 (the system may redirect 6.0.0.0 to a later 6.0.x).
    SIZE_T needed = 0;
    // With no buffer this call is meant to fail; it is made only for the size it leaves in needed.
    QueryActCtxW(0, context.h, nullptr, ActivationContextDetailedInformation, nullptr, 0, &needed);
    // The buffer is never smaller than the structure it is cast to below, even if needed stayed 0.
    std::vector<BYTE> detail(std::max<SIZE_T>(needed, sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION)));
    ASSERT_TRUE(QueryActCtxW(0, context.h, nullptr, ActivationContextDetailedInformation, detail.data(), detail.size(),
                             nullptr));
    const DWORD assemblies = reinterpret_cast<ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data())->ulAssemblyCount;
    bool commonControls6 = false;
    // Assembly indexes start at 1, so the last one equals the count.
    for (DWORD index = 1; index <= assemblies; ++index) {
        QueryActCtxW(0, context.h, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        ASSERT_TRUE(QueryActCtxW(0, context.h, &index, AssemblyDetailedInformationInActivationContext, buffer.data(),
                                 buffer.size(), nullptr));
        const auto* assembly = reinterpret_cast<ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
        const std::wstring identity = assembly->lpAssemblyEncodedAssemblyIdentity;
        if (identity.find(L"Microsoft.Windows.Common-Controls") != std::wstring::npos &&
            identity.find(L"version=\"6.0.") != std::wstring::npos) {
            commonControls6 = true;
        }
    }
    EXPECT_TRUE(commonControls6);

    const struct {
        const wchar_t* space;
        const wchar_t* name;
        const wchar_t* value;
    } settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"}};
    for (const auto& setting : settings) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        // The size is in characters, not bytes; the longer expected value has 24. A setting is
        // found by namespace and name together, and the two here live in different namespaces.
        ASSERT_TRUE(QueryActCtxSettingsW(0, context.h, setting.space, setting.name, value, 64, &written))
            << GetLastError();
        EXPECT_EQ(std::wstring(value), setting.value);
    }

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    ASSERT_TRUE(
        QueryActCtxW(0, context.h, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, nullptr));
    // As invoker means the program starts with the rights of whoever starts it, without asking for
    // elevation.
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);
}

TEST(Resources, TheManifestNamesWindows7To11) {
    HMODULE module =
        LoadLibraryExW(PROGRAM.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceExW(module, MANIFEST, MAKEINTRESOURCEW(1), ENGLISH_US);
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Copied before FreeLibrary, because bytes points into the mapped module. The length is passed
    // because resource data need not end in a null.
    const std::string manifest(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    // The search is for literal text, so a different spacing or quote style in the manifest would
    // fail here although the XML meant the same.
    for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + os + "\"/>"), std::string::npos) << os;
    }
}

#pragma pack(push, 2)
// An entry takes 14 bytes in the resource. With default packing the structure would grow to 16,
// and every entry after the first would be read from the wrong place.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(Resources, TheIconGroupHoldsSixImages) {
    HMODULE module =
        LoadLibraryExW(PROGRAM.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceExW(module, GROUP_ICON, MAKEINTRESOURCEW(128), CHINESE_PRC);
    ASSERT_NE(group, nullptr) << "no icon group 128 in Chinese (PRC)";
    // The header is three words: reserved, type, count. The entries follow directly, hence header
    // + 3.
    const auto* header = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
    ASSERT_EQ(header[1], 1) << "an icon group";
    // Must stop the test on failure, since the loop below reads six entries whatever the count
    // says.
    ASSERT_EQ(header[2], 6) << "images";
    const auto* entries = reinterpret_cast<const GroupEntry*>(header + 3);
    // Order matters: image i is compared with row i. The colour count is 0 for 32-bit images and
    // 2^4 = 16 for the 4-bit one.
    const struct {
        int side;
        int bits;
        int colours;
    } expected[] = {{256, 32, 0}, {48, 32, 0}, {32, 32, 0}, {24, 32, 0}, {16, 32, 0}, {16, 4, 16}};
    for (int i = 0; i < 6; ++i) {
        const GroupEntry& entry = entries[i];
        SCOPED_TRACE("image " + std::to_string(i));
        // A byte cannot hold 256, so the format stores that side as 0.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, expected[i].side);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, expected[i].side);
        EXPECT_EQ(entry.bits, expected[i].bits);
        EXPECT_EQ(entry.colours, expected[i].colours);
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entry.id), ICON);
        ASSERT_NE(image, nullptr);
        // Stops on a mismatch because entry.bytes is later passed as the length of data.
        ASSERT_EQ(SizeofResource(module, image), entry.bytes);
        auto* data = static_cast<BYTE*>(LockResource(LoadResource(module, image)));
        if (expected[i].side == 256) {
            EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0) << "the large image is a PNG";
        } else {
            // Smaller images start with a bitmap header; it is copied out so that reading it does
            // not depend on the data's alignment.
            BITMAPINFOHEADER bitmap;
            std::memcpy(&bitmap, data, sizeof bitmap);
            EXPECT_EQ(bitmap.biWidth, expected[i].side);
            // The height covers both bitmaps stacked: a 48-pixel image says 96.
            EXPECT_EQ(bitmap.biHeight, 2 * expected[i].side) << "colour image and mask";
            EXPECT_EQ(bitmap.biBitCount, expected[i].bits);
        }
        // Windows makes an icon of it.
        HICON icon = CreateIconFromResourceEx(data, entry.bytes, TRUE, 0x00030000, expected[i].side, expected[i].side,
                                              LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr);
        if (icon != nullptr) {
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP colour{};
            // A black-and-white icon has no colour bitmap, so the mask is measured instead.
            GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof colour, &colour);
            EXPECT_EQ(colour.bmWidth, expected[i].side);
            // GetIconInfo makes new bitmaps that belong to the caller; DestroyIcon does not free
            // them.
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
    // Freed only after the loop, as the entries and image data are read straight from the mapping.
    FreeLibrary(module);
}

}  // namespace
