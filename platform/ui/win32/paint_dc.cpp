#include "platform/ui/paint_dc.h"

#include "platform/ui/wnd.h"

struct CDC::Painter {
    HWND window = nullptr;
    PAINTSTRUCT paint{};
    HDC dc = nullptr;
};

CDC::~CDC() = default;

HDC CDC::GetSafeHdc() const {
    return painter_ != nullptr ? painter_->dc : nullptr;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (painter_ == nullptr || painter_->dc == nullptr || hIcon == nullptr) {
        return FALSE;
    }
    return ::DrawIcon(painter_->dc, x, y, hIcon);
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    if (pWnd != nullptr && pWnd->m_hWnd != nullptr) {
        painter_ = std::make_unique<Painter>();
        painter_->window = pWnd->m_hWnd;
        painter_->dc = ::BeginPaint(painter_->window, &painter_->paint);
    }
}

CPaintDC::~CPaintDC() {
    if (painter_ != nullptr && painter_->dc != nullptr) {
        ::EndPaint(painter_->window, &painter_->paint);
    }
}
