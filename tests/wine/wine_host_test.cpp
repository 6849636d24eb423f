// The Wine test host as every Windows test finds it (tests/wine/wine-run with one simulator on COM3
// and a virtual display): the only COM port is the simulator's, a pseudo-terminal waits for comm
// events like a serial port, the program has a display, and the dialog's faces draw Chinese texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD SIMULATOR_PORT = 3;

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) {
            CloseHandle(h);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

std::wstring PortName(DWORD n) {
    return L"\\\\.\\COM" + std::to_wstring(n);
}

TEST(WineHost, TheSimulatorsPortIsTheOnlyComPortOfTheDialogsRange) {
    // The dialog offers COM1 to COM20; none may be a device of the machine (COM1 would be the console).
    for (DWORD n = 1; n <= 20; ++n) {
        Handle port(
            CreateFileW(PortName(n).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const DWORD error = GetLastError();
        if (n == SIMULATOR_PORT) {
            EXPECT_NE(port.h, INVALID_HANDLE_VALUE) << "COM3 is the simulator's; error " << error;
        } else {
            EXPECT_EQ(port.h, INVALID_HANDLE_VALUE) << "COM" << n << " exists";
            EXPECT_EQ(error, DWORD{ERROR_FILE_NOT_FOUND}) << "COM" << n;
        }
    }
}

TEST(WineHost, APseudoTerminalWaitsForCommEventsLikeASerialPort) {
    Handle port(CreateFileW(PortName(SIMULATOR_PORT).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_NE(port.h, INVALID_HANDLE_VALUE);
    DWORD modem = 0;
    ASSERT_TRUE(GetCommModemStatus(port.h, &modem));
    EXPECT_EQ(modem, DWORD{MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON}) << "the far end is powered";

    ASSERT_TRUE(SetCommMask(port.h, EV_RXCHAR));
    Handle waitDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED wait{};
    wait.hEvent = waitDone.h;
    DWORD mask = 0;
    ASSERT_FALSE(WaitCommEvent(port.h, &mask, &wait));
    ASSERT_EQ(GetLastError(), DWORD{ERROR_IO_PENDING}) << "the wait is pending while nothing came";
    EXPECT_EQ(WaitForSingleObject(waitDone.h, 300), DWORD{WAIT_TIMEOUT}) << "and stays pending";

    Handle writeDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED write{};
    write.hEvent = writeDone.h;
    const BYTE readConfig[] = {0xAA, 0x04, 0x08, 0xAA};
    DWORD written = 0;
    if (!WriteFile(port.h, readConfig, 4, &written, &write)) {
        ASSERT_EQ(GetLastError(), DWORD{ERROR_IO_PENDING});
        ASSERT_TRUE(GetOverlappedResult(port.h, &write, &written, TRUE));
    }
    ASSERT_EQ(WaitForSingleObject(waitDone.h, 3000), DWORD{WAIT_OBJECT_0}) << "the reply ends the wait";
    DWORD unused = 0;
    EXPECT_TRUE(GetOverlappedResult(port.h, &wait, &unused, FALSE));
    EXPECT_EQ(mask, DWORD{EV_RXCHAR});
}

TEST(WineHost, TheProgramHasAVirtualDisplayOfItsOwn) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    HWND window = CreateWindowExW(0, L"STATIC", L"VELDRIN", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    DestroyWindow(window);
}

// One character drawn black on white in a 48 x 48 bitmap, as its pixels.
std::vector<DWORD> Drawn(const LOGFONTW& face, wchar_t character) {
    constexpr int SIZE = 48;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = SIZE;
    info.bmiHeader.biHeight = -SIZE;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HFONT font = CreateFontIndirectW(&face);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, SIZE, SIZE};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, 4, 4, 0, nullptr, &character, 1, nullptr);
    GdiFlush();
    std::vector<DWORD> pixels(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + SIZE * SIZE);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

LOGFONTW Face(const wchar_t* name) {
    LOGFONTW face{};
    face.lfHeight = -32;
    face.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(face.lfFaceName, name, LF_FACESIZE);
    return face;
}

TEST(WineHost, TheDialogsFacesDrawChineseCharactersNotBoxes) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    LOGFONTW messageBox = metrics.lfMessageFont;
    messageBox.lfHeight = -32;
    const struct {
        const char* name;
        LOGFONTW face;
    } faces[] = {
        {"MS Shell Dlg", Face(L"MS Shell Dlg")},
        {"MS Shell Dlg 2", Face(L"MS Shell Dlg 2")},
        {"Microsoft YaHei", Face(L"Microsoft YaHei")},
        {"the Chinese name of Microsoft YaHei", Face(L"\u5FAE\u8F6F\u96C5\u9ED1")},
        {"the message boxes' font", messageBox},
    };
    // A missing character is drawn as the same box whatever it is; the private-use U+E000 is in no
    // font here, so it shows what a box looks like.
    for (const auto& f : faces) {
        SCOPED_TRACE(f.name);
        const auto zheng = Drawn(f.face, L'\u6B63');  // 正
        const auto zai = Drawn(f.face, L'\u5728');    // 在
        const auto box = Drawn(f.face, L'\uE000');
        EXPECT_NE(zheng, zai);
        EXPECT_NE(zheng, box);
        EXPECT_NE(zai, box);
    }
}

}  // namespace
