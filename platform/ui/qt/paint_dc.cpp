#include "platform/ui/paint_dc.h"

#include <QPainter>

#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/wnd.h"

struct CDC::Painter {
    explicit Painter(QWidget* widget) : painter(widget) {}
    QPainter painter;
};

CDC::~CDC() = default;

HDC CDC::GetSafeHdc() const {
    return reinterpret_cast<HDC>(painter_.get());
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (painter_ == nullptr || hIcon == nullptr) {
        return FALSE;
    }
    const int size = GetSystemMetrics(SM_CXICON);
    painter_->painter.drawPixmap(x, y, veldrin_ui::detail::IconFromHandle(hIcon).pixmap(size, size));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    QWidget* widget = pWnd != nullptr ? veldrin_ui::WidgetFromHandle(pWnd->m_hWnd) : nullptr;
    if (widget != nullptr) {
        painter_ = std::make_unique<Painter>(widget);
    }
}

CPaintDC::~CPaintDC() = default;
