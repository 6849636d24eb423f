/*
 * Carries out GDI-style drawing calls with a QPainter kept in the context's Painter record. A
 * window context opens the painter on its widget when constructed; a memory context opens it on a
 * bitmap when SelectObject gets one, and BitBlt then copies that bitmap's pixels to another
 * context. Pen, text colour and alignment are stored in the record and put to use when something
 * is drawn. While no painter is open, drawing calls do nothing, but text can still be measured
 * with the stored font.
 */
#include "platform/ui/paint_dc.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/wnd.h"

namespace {

QColor ToQColor(COLORREF c) {
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

}  // namespace

struct CBitmap::Image {
    QImage image;
};

// pen and bitmap are borrowed: the caller keeps them alive while they are selected, since an open
// painter draws straight into the bitmap's image. font serves while no painter is open and is
// handed to the painter when a bitmap is selected.
struct CDC::Painter {
    QPainter painter;
    QFont font;
    QPoint position;
    COLORREF textColor = RGB(0, 0, 0);
    UINT textAlign = TA_LEFT | TA_TOP;
    int bkMode = OPAQUE;
    const CPen* pen = nullptr;
    CBitmap* bitmap = nullptr;
    bool memory = false;

    void ApplyPen() {
        if (pen == nullptr) {
            painter.setPen(QPen(Qt::black, 0));
            return;
        }
        // A width of 0 is raised to 1. Cosmetic keeps the width in device pixels, and a style
        // other than PS_DOT draws solid.
        QPen qpen(ToQColor(pen->Color()), std::max(pen->Width(), 1));
        qpen.setCosmetic(true);
        qpen.setStyle(pen->Style() == PS_DOT ? Qt::DotLine : Qt::SolidLine);
        painter.setPen(qpen);
    }
    bool Active() const { return painter.isActive(); }
};

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

BOOL CBitmap::CreateCompatibleBitmap(CDC* /*pDC*/, int nWidth, int nHeight) {
    // A bitmap is created once: a second call returns FALSE and leaves the first image as it was.
    if (image_ != nullptr || nWidth <= 0 || nHeight <= 0) {
        return FALSE;
    }
    image_ = std::make_unique<Image>();
    image_->image = QImage(nWidth, nHeight, QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised, so they are given a defined colour here.
    image_->image.fill(Qt::black);
    return image_->image.isNull() ? FALSE : TRUE;
}

BOOL CBitmap::GetRgbPixels(std::vector<std::uint8_t>& rgb, int& width, int& height) const {
    if (image_ == nullptr) {
        return FALSE;
    }
    const QImage image = image_->image.convertToFormat(QImage::Format_RGB888);
    width = image.width();
    height = image.height();
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Copied row by row because QImage pads each scan line to a multiple of four bytes: at
        // width 5 a row holds 15 bytes of pixels but takes 16, while the output is packed without
        // gaps.
        const uchar* row = image.constScanLine(y);
        std::copy_n(row, static_cast<std::size_t>(width) * 3, rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
    }
    return TRUE;
}

CDC::CDC() = default;

CDC::~CDC() {
    if (painter_ != nullptr && painter_->Active()) {
        painter_->painter.end();
    }
}

// The handle is the address of the Painter record. It is non-null even when no painter is open, as
// in a client context or a memory context without a bitmap.
HDC CDC::GetSafeHdc() const {
    return reinterpret_cast<HDC>(painter_.get());
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (painter_ == nullptr || !painter_->Active() || hIcon == nullptr) {
        return FALSE;
    }
    const int size = GetSystemMetrics(SM_CXICON);
    painter_->painter.drawPixmap(x, y, veldrin_ui::detail::IconFromHandle(hIcon).pixmap(size, size));
    return TRUE;
}

// The new context has a font but no surface, so drawing fails until a bitmap is selected into it.
BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    if (painter_ != nullptr) {
        return FALSE;
    }
    painter_ = std::make_unique<Painter>();
    painter_->memory = true;
    if (pDC != nullptr && pDC->painter_ != nullptr) {
        painter_->font = pDC->painter_->Active() ? pDC->painter_->painter.font() : pDC->painter_->font;
    }
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    if (painter_ == nullptr || !painter_->memory) {
        return nullptr;
    }
    CBitmap* previous = painter_->bitmap;
    // A QPainter works on one device at a time, so the old bitmap is finished before begin opens
    // the next.
    if (painter_->Active()) {
        painter_->painter.end();
    }
    painter_->bitmap = pBitmap;
    if (pBitmap != nullptr && pBitmap->Get() != nullptr) {
        painter_->painter.begin(&pBitmap->Get()->image);
        // begin resets the painter's state, so the font and the selected pen must be set again; a
        // clip set on the former bitmap is not carried over.
        painter_->painter.setFont(painter_->font);
        painter_->ApplyPen();
    }
    return previous;
}

const CPen* CDC::SelectObject(const CPen* pPen) {
    if (painter_ == nullptr) {
        return nullptr;
    }
    const CPen* previous = painter_->pen;
    // Kept even while no painter is open; the pen then takes effect when a bitmap is selected.
    // Null brings back the default thin black pen.
    painter_->pen = pPen;
    if (painter_->Active()) {
        painter_->ApplyPen();
    }
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF crColor) {
    if (painter_ == nullptr) {
        return 0;
    }
    return std::exchange(painter_->textColor, crColor);
}

int CDC::SetBkMode(int nBkMode) {
    if (painter_ == nullptr) {
        return 0;
    }
    return std::exchange(painter_->bkMode, nBkMode);
}

UINT CDC::SetTextAlign(UINT nFlags) {
    if (painter_ == nullptr) {
        return 0;
    }
    return std::exchange(painter_->textAlign, nFlags);
}

void CDC::MoveTo(int x, int y) {
    if (painter_ != nullptr) {
        painter_->position = QPoint(x, y);
    }
}

BOOL CDC::LineTo(int x, int y) {
    if (painter_ == nullptr || !painter_->Active()) {
        return FALSE;
    }
    // As the system draws it: the end point itself is left out.
    const QPoint to(x, y);
    // Equal points are skipped, which also keeps steps from being 0 in the divisions below.
    if (to != painter_->position) {
        const QPoint from = painter_->position;
        const int dx = x - from.x();
        const int dy = y - from.y();
        const int steps = std::max(std::abs(dx), std::abs(dy));
        // Goes one step short along the longer axis: from (0,0) to (10,4) steps is 10, so the line
        // ends at (9, 4*9/10 = 3). With a single step last equals from, and one point is drawn.
        const QPoint last(from.x() + (dx * (steps - 1)) / steps, from.y() + (dy * (steps - 1)) / steps);
        painter_->painter.drawLine(from, last);
    }
    // Moved to the full end point, not to last, so that a following LineTo starts where this one
    // was asked to end.
    painter_->position = to;
    return TRUE;
}

// Unlike LineTo, this draws the last point too and leaves the current position alone.
BOOL CDC::Polyline(const POINT* lpPoints, int nCount) {
    if (painter_ == nullptr || !painter_->Active() || lpPoints == nullptr || nCount < 2) {
        return FALSE;
    }
    QPolygon polygon(nCount);
    for (int i = 0; i < nCount; ++i) {
        polygon.setPoint(i, static_cast<int>(lpPoints[i].x), static_cast<int>(lpPoints[i].y));
    }
    painter_->painter.drawPolyline(polygon);
    return TRUE;
}

BOOL CDC::PolyPolyline(const POINT* lpPoints, const DWORD* lpPolyPoints, int nCount) {
    if (painter_ == nullptr || !painter_->Active() || lpPoints == nullptr || lpPolyPoints == nullptr) {
        return FALSE;
    }
    const POINT* next = lpPoints;
    for (int i = 0; i < nCount; ++i) {
        const int n = static_cast<int>(lpPolyPoints[i]);
        Polyline(next, n);
        // The runs lie one after another in lpPoints: counts {3, 2} use points 0 to 2, then 3 and
        // 4. The pointer advances even past a one-point run that Polyline rejects, or later runs
        // would start at the wrong point.
        next += n;
    }
    return TRUE;
}

void CDC::FillSolidRect(const RECT* lpRect, COLORREF clr) {
    if (painter_ == nullptr || !painter_->Active() || lpRect == nullptr) {
        return;
    }
    // RECT excludes its right and bottom edges, whereas a QRect made from two corners includes
    // both: left 10 and right 20 must become columns 10 to 19.
    painter_->painter.fillRect(QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)),
                               ToQColor(clr));
}

BOOL CDC::TextOut(int x, int y, LPCTSTR lpszString, int nCount) {
    if (painter_ == nullptr || !painter_->Active() || lpszString == nullptr || nCount < 0) {
        return FALSE;
    }
    QPainter& p = painter_->painter;
    // The text needs no terminator, as nCount gives its length. Negative counts are refused above
    // because Qt would take -1 as "up to the terminator".
    const QString text = QString::fromWCharArray(lpszString, nCount);
    const QFontMetrics metrics(p.font());
    const int width = metrics.horizontalAdvance(text);
    const UINT align = painter_->textAlign;
    int left = x;
    // TA_CENTER contains the TA_RIGHT bit, so it is compared as a whole and tested first;
    // TA_BASELINE and TA_BOTTOM below are related in the same way. With x 100 and width 50,
    // centred text starts at 75 and right-aligned text at 50.
    if ((align & TA_CENTER) == TA_CENTER) {
        left = x - width / 2;
    } else if ((align & TA_RIGHT) != 0) {
        left = x - width;
    }
    int baseline = y + metrics.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE) {
        baseline = y;
    } else if ((align & TA_BOTTOM) != 0) {
        baseline = y - metrics.descent();
    }
    // Text takes its colour from the painter's pen, so the selected pen is saved and put back for
    // the lines drawn later.
    p.save();
    p.setPen(ToQColor(painter_->textColor));
    p.drawText(QPoint(left, baseline), text);
    p.restore();
    return TRUE;
}

SIZE CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const {
    if (painter_ == nullptr || lpszString == nullptr || nCount < 0) {
        return SIZE{0, 0};
    }
    // Measures without an open painter too, which is how a client context can be used. The height
    // is that of the font, whatever the text.
    const QFontMetrics metrics(painter_->Active() ? painter_->painter.font() : painter_->font);
    return SIZE{metrics.horizontalAdvance(QString::fromWCharArray(lpszString, nCount)), metrics.height()};
}

int CDC::IntersectClipRect(int x1, int y1, int x2, int y2) {
    if (painter_ == nullptr || !painter_->Active()) {
        return 0;
    }
    painter_->painter.setClipRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), Qt::IntersectClip);
    return 1;
}

int CDC::SelectClipRgn(std::nullptr_t) {
    if (painter_ == nullptr || !painter_->Active()) {
        return 0;
    }
    painter_->painter.setClipping(false);
    return 1;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD /*dwRop*/) {
    // The pixels come from the source's selected bitmap, so a window context cannot serve as the
    // source.
    if (painter_ == nullptr || !painter_->Active() || pSrcDC == nullptr || pSrcDC->painter_ == nullptr ||
        pSrcDC->painter_->bitmap == nullptr || pSrcDC->painter_->bitmap->Get() == nullptr) {
        return FALSE;
    }
    // Only copying is needed: the memory bitmap onto the window.
    painter_->painter.drawImage(QPoint(x, y), pSrcDC->painter_->bitmap->Get()->image,
                                QRect(xSrc, ySrc, nWidth, nHeight));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    QWidget* widget = pWnd != nullptr ? veldrin_ui::WidgetFromHandle(pWnd->m_hWnd) : nullptr;
    if (widget != nullptr) {
        painter_ = std::make_unique<Painter>();
        // Qt allows a painter on a widget only during its paint event, so the context must be
        // created and destroyed within it; the CDC destructor closes the painter. The pen is
        // applied after begin because an inactive painter ignores it.
        painter_->painter.begin(widget);
        painter_->font = widget->font();
        painter_->ApplyPen();
    }
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* pWnd) {
    // Created even without a widget, so measuring then falls back on the default font.
    painter_ = std::make_unique<Painter>();
    if (QWidget* widget = pWnd != nullptr ? veldrin_ui::WidgetFromHandle(pWnd->m_hWnd) : nullptr; widget != nullptr) {
        // Qt paints a widget only inside its paint event: this context lends its font.
        painter_->font = widget->font();
    }
}

CClientDC::~CClientDC() = default;
