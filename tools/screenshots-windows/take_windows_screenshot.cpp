// take-windows-screenshot OUT.bmp: runs the main dialog, opens COM3, uploads the configuration,
// monitors for a few seconds and saves what the screen shows of the dialog as a 24-bit bitmap.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/veldrin_dlg.h"
#include "res/resources.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

// Copies from the screen and not from the window's own drawing, so anything lying over the dialog
// ends up in the picture. Returns true only if both headers and all the pixels were written and
// the file closed without an error.
bool SaveBitmap(HWND window, const char* path) {
    // The client area: without a window manager Wine draws no frame around it.
    RECT rect;
    GetClientRect(window, &rect);
    // BitBlt below reads from the whole screen, so the client rectangle has to be in screen
    // coordinates. The count of 2 treats the RECT as its two corner points.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires a bitmap that is not selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as a .bmp file keeps its rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // A .bmp row is padded to a multiple of four bytes: a width of 101 gives 303 bytes, plus 3 is
    // 306, rounded down to 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3U;
    std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    // A 24-bit bitmap has no colour table, so the bare header is enough where a BITMAPINFO is
    // expected.
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        return false;
    }
    // The order is the file's layout: bfOffBits says that the pixels start right after the two
    // headers.
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
                         std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    // The file is closed after a failed write too, and a failure to flush the last bytes counts as
    // a failure.
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: take-windows-screenshot OUT.bmp\n");
        return 2;
    }
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    auto dlg = std::make_unique<CVELDRINDlg>();
    // DoModal blocks until the dialog ends, so it gets a thread of its own and this one plays the
    // user.
    std::thread window([&] { dlg->DoModal(); });
    const HWND d = WaitForDialog(L"Temperature Transmitter");
    bool ok = d != nullptr;
    if (ok) {
        const HWND ports = GetDlgItem(d, IDC_PORT);
        SendMessageW(ports, CB_SHOWDROPDOWN, TRUE, 0);
        SendMessageW(ports, CB_SHOWDROPDOWN, FALSE, 0);
        // Posted, not sent: a sent click would return only after the message box is closed, and
        // closing it is this thread's next job.
        PostMessageW(GetDlgItem(d, IDC_OPEN), BM_CLICK, 0, 0);
        const HWND box = WaitForDialog(L"Smart Transmitter");
        ok = box != nullptr;
        if (ok) {
            PressOk(box);
            WaitUntil([&] { return IsWindow(box) == FALSE; }, 5000ms);
            SendMessageW(GetDlgItem(d, IDC_UPLOAD), BM_CLICK, 0, 0);
            // The field fills when the configuration has arrived, so its text is the sign that the
            // upload worked.
            ok = WaitUntil([&] { return !Text(GetDlgItem(d, IDC_ZERO)).empty(); }, 5000ms);
        }
        if (ok) {
            SendMessageW(GetDlgItem(d, IDC_START), BM_CLICK, 0, 0);
            ok = WaitUntil([&] { return !Text(GetDlgItem(d, IDC_PV)).empty(); }, 5000ms);
            Sleep(2500);
            // The focus rectangle of the last click would stand out in the picture.
            SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, IDC_CORRECTION)), TRUE);
            Sleep(300);
            ok = SaveBitmap(d, argv[1]);
            SendMessageW(GetDlgItem(d, IDC_STOP), BM_CLICK, 0, 0);
        }
        // Reached after a failed step too: DoModal has to return, or the join below would wait for
        // ever.
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    }
    window.join();
    std::fprintf(stderr, ok ? "saved\n" : "the dialog did not get as far as monitoring\n");
    return ok ? 0 : 1;
}
