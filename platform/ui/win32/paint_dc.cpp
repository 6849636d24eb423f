/*
 * Draws through GDI behind the DC and bitmap classes. A DC object holds a Painter, which records
 * the handle, how it was obtained and what was selected in it first; without a Painter the drawing
 * calls do nothing or return a failure value. Window DCs are taken in the constructors of CPaintDC
 * and CClientDC and given back in their destructors, while a memory DC comes from
 * CreateCompatibleDC and ends in ~CDC. GDI does not delete a pen that is still selected, so the
 * first objects go back before anything made here is deleted.
 */
#include "platform/ui/paint_dc.h"

#include "platform/ui/wnd.h"

// Made only after GDI has delivered the bitmap; the size is kept because GetRgbPixels needs it to
// lay out its buffer.
struct CBitmap::Image {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
};

// `kind` decides how the DC is released. The Painter owns `pen`, but the selected CPen and CBitmap
// are the caller's: their pointers are kept to be returned as the previous selection.
struct CDC::Painter {
    enum class Kind { Paint, Client, Memory };
    Kind kind = Kind::Memory;
    HWND window = nullptr;
    PAINTSTRUCT paint{};
    HDC dc = nullptr;
    // What the DC held before the first selection of each sort; null while there is nothing to put
    // back.
    HGDIOBJ firstFont = nullptr;
    HGDIOBJ firstPen = nullptr;
    HGDIOBJ firstBitmap = nullptr;
    HPEN pen = nullptr;  // made for the CPen selected now
    const CPen* selectedPen = nullptr;
    CBitmap* selectedBitmap = nullptr;

    // A window's DC: BeginPaint's for Kind::Paint, else GetDC's.
    static std::unique_ptr<Painter> ForWindow(Kind kind, const CWnd* wnd) {
        if (wnd == nullptr || wnd->m_hWnd == nullptr) {
            return nullptr;
        }
        auto painter = std::make_unique<Painter>();
        painter->kind = kind;
        painter->window = wnd->m_hWnd;
        // BeginPaint also validates the update region, without which WM_PAINT would keep coming,
        // and fills `paint`, which EndPaint needs.
        painter->dc = kind == Kind::Paint ? ::BeginPaint(painter->window, &painter->paint) : ::GetDC(painter->window);
        if (painter->dc != nullptr) {
            painter->SelectWindowFont();
        }
        return painter;
    }

    // A window's DC draws text in the system font; the window's own font is what its texts show.
    void SelectWindowFont() {
        if (const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)); font != nullptr) {
            firstFont = ::SelectObject(dc, font);
        }
    }

    // What was selected first goes back, before the objects made here are deleted.
    void RestoreFirstObjects() {
        // Each slot is cleared once restored, so a second call changes nothing.
        for (HGDIOBJ* first : {&firstPen, &firstFont, &firstBitmap}) {
            if (*first != nullptr) {
                ::SelectObject(dc, *first);
                *first = nullptr;
            }
        }
    }

    // Call it after RestoreFirstObjects, when the pen is no longer selected in the DC.
    void DeletePen() {
        if (pen != nullptr) {
            ::DeleteObject(pen);
            pen = nullptr;
        }
    }

    // Gives a window's DC back (EndPaint or ReleaseDC) as it was lent: with what was selected first
    // back in it, which ~CDC would do too late.
    void ReleaseWindowDC() {
        if (dc == nullptr) {
            return;
        }
        RestoreFirstObjects();
        if (kind == Kind::Paint) {
            ::EndPaint(window, &paint);
        } else {
            ::ReleaseDC(window, dc);
        }
        DeletePen();
        // A null DC tells ~CDC, which runs afterwards, that nothing is left to release.
        dc = nullptr;
    }
};

CBitmap::CBitmap() = default;

// The bitmap should be out of the DC by now, through another SelectObject or the end of that DC,
// because GDI does not delete a selected bitmap.
CBitmap::~CBitmap() {
    if (image_ != nullptr && image_->bitmap != nullptr) {
        ::DeleteObject(image_->bitmap);
    }
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    // An object takes a bitmap once. `pDC` must be given, though only its presence is checked.
    if (image_ != nullptr || pDC == nullptr || nWidth <= 0 || nHeight <= 0) {
        return FALSE;
    }
    HDC screen = ::GetDC(nullptr);
    // A memory DC starts with a one-pixel monochrome bitmap: the colours come from the screen.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, nWidth, nHeight);
    ::ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) {
        return FALSE;
    }
    image_ = std::make_unique<Image>();
    image_->bitmap = bitmap;
    image_->width = nWidth;
    image_->height = nHeight;
    return TRUE;
}

// The outputs are written only on success. GetDIBits requires that the bitmap is not selected in a
// DC during the call.
BOOL CBitmap::GetRgbPixels(std::vector<std::uint8_t>& rgb, int& width, int& height) const {
    if (image_ == nullptr) {
        return FALSE;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image_->width;
    info.bmiHeader.biHeight = -image_->height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel the rows need no padding: 3 by 2 pixels take 24 bytes here and 18 in
    // `rgb`.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(image_->width) * image_->height * 4);
    HDC screen = ::GetDC(nullptr);
    const int rows =
        ::GetDIBits(screen, image_->bitmap, 0, static_cast<UINT>(image_->height), bgra.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (rows != image_->height) {
        return FALSE;
    }
    width = image_->width;
    height = image_->height;
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // GDI stores blue, green, red and an unused byte; the order is turned round and the fourth
    // byte dropped.
    for (std::size_t i = 0, j = 0; i < bgra.size(); i += 4, j += 3) {
        rgb[j] = bgra[i + 2];
        rgb[j + 1] = bgra[i + 1];
        rgb[j + 2] = bgra[i];
    }
    return TRUE;
}

CDC::CDC() = default;

CDC::~CDC() {
    if (painter_ == nullptr || painter_->dc == nullptr) {
        return;
    }
    painter_->RestoreFirstObjects();
    painter_->DeletePen();
    // Only a memory DC is deleted; a window's DC is given back, not destroyed.
    if (painter_->kind == Painter::Kind::Memory) {
        ::DeleteDC(painter_->dc);
    }
}

HDC CDC::GetSafeHdc() const {
    return painter_ != nullptr ? painter_->dc : nullptr;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (painter_ == nullptr || painter_->dc == nullptr || hIcon == nullptr) {
        return FALSE;
    }
    return ::DrawIcon(painter_->dc, x, y, hIcon);
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    if (painter_ != nullptr) {
        return FALSE;
    }
    // A null source gives a DC compatible with the screen.
    HDC source = pDC != nullptr ? pDC->GetSafeHdc() : nullptr;
    HDC dc = ::CreateCompatibleDC(source);
    if (dc == nullptr) {
        return FALSE;
    }
    painter_ = std::make_unique<Painter>();
    painter_->kind = Painter::Kind::Memory;
    painter_->dc = dc;
    if (source != nullptr) {
        // Takes over the source's font, so text drawn off screen matches the window's. The font
        // still belongs to whoever made it.
        painter_->firstFont = ::SelectObject(dc, ::GetCurrentObject(source, OBJ_FONT));
    }
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    if (painter_ == nullptr || painter_->kind != Painter::Kind::Memory) {
        return nullptr;
    }
    CBitmap* previous = painter_->selectedBitmap;
    // Null, or a CBitmap without an image, puts the DC's original bitmap back. The first call
    // returns null, so handing its result back later undoes the selection.
    if (pBitmap != nullptr && pBitmap->Get() != nullptr) {
        const HGDIOBJ old = ::SelectObject(painter_->dc, pBitmap->Get()->bitmap);
        // Only the first selection is recorded: after bitmaps A and then B, `old` is A's handle,
        // not the DC's own.
        if (painter_->firstBitmap == nullptr) {
            painter_->firstBitmap = old;
        }
    } else if (painter_->firstBitmap != nullptr) {
        ::SelectObject(painter_->dc, painter_->firstBitmap);
        painter_->firstBitmap = nullptr;
    }
    painter_->selectedBitmap = pBitmap;
    return previous;
}

const CPen* CDC::SelectObject(const CPen* pPen) {
    if (painter_ == nullptr || painter_->dc == nullptr) {
        return nullptr;
    }
    const CPen* previous = painter_->selectedPen;
    // The CPen supplies style, width and colour for a GDI pen made for this DC. Null selects the
    // stock black pen, which is not kept in `pen` and so never deleted.
    const HPEN made = pPen != nullptr ? ::CreatePen(pPen->Style(), pPen->Width(), pPen->Color())
                                      : static_cast<HPEN>(::GetStockObject(BLACK_PEN));
    // The new pen goes in first, which frees the earlier one for deletion below.
    const HGDIOBJ old = ::SelectObject(painter_->dc, made);
    if (painter_->firstPen == nullptr) {
        painter_->firstPen = old;
    }
    if (painter_->pen != nullptr) {
        ::DeleteObject(painter_->pen);
    }
    painter_->pen = pPen != nullptr ? made : nullptr;
    painter_->selectedPen = pPen;
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF crColor) {
    return painter_ != nullptr ? ::SetTextColor(painter_->dc, crColor) : 0;
}

int CDC::SetBkMode(int nBkMode) {
    return painter_ != nullptr ? ::SetBkMode(painter_->dc, nBkMode) : 0;
}

UINT CDC::SetTextAlign(UINT nFlags) {
    return painter_ != nullptr ? ::SetTextAlign(painter_->dc, nFlags) : 0;
}

void CDC::MoveTo(int x, int y) {
    if (painter_ != nullptr) {
        ::MoveToEx(painter_->dc, x, y, nullptr);
    }
}

BOOL CDC::LineTo(int x, int y) {
    return painter_ != nullptr ? ::LineTo(painter_->dc, x, y) : FALSE;
}

BOOL CDC::Polyline(const POINT* lpPoints, int nCount) {
    return painter_ != nullptr ? ::Polyline(painter_->dc, lpPoints, nCount) : FALSE;
}

BOOL CDC::PolyPolyline(const POINT* lpPoints, const DWORD* lpPolyPoints, int nCount) {
    // The count is checked before the cast: -1 would turn into 4294967295 polylines.
    if (painter_ == nullptr || nCount <= 0) {
        return FALSE;
    }
    return ::PolyPolyline(painter_->dc, lpPoints, lpPolyPoints, static_cast<DWORD>(nCount));
}

// FillRect leaves out the right and bottom edges: a rectangle from 0,0 to 10,5 covers 50 pixels.
void CDC::FillSolidRect(const RECT* lpRect, COLORREF clr) {
    if (painter_ == nullptr || lpRect == nullptr) {
        return;
    }
    const HBRUSH brush = ::CreateSolidBrush(clr);
    ::FillRect(painter_->dc, lpRect, brush);
    ::DeleteObject(brush);
}

BOOL CDC::TextOut(int x, int y, LPCTSTR lpszString, int nCount) {
    return painter_ != nullptr && lpszString != nullptr ? ::TextOutW(painter_->dc, x, y, lpszString, nCount) : FALSE;
}

// Measured in the font selected in the DC; without a Painter or text the size is zero by zero.
SIZE CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const {
    SIZE size{0, 0};
    if (painter_ != nullptr && lpszString != nullptr) {
        ::GetTextExtentPoint32W(painter_->dc, lpszString, nCount, &size);
    }
    return size;
}

// Can only narrow the clip region; SelectClipRgn with null removes it again.
int CDC::IntersectClipRect(int x1, int y1, int x2, int y2) {
    return painter_ != nullptr ? ::IntersectClipRect(painter_->dc, x1, y1, x2, y2) : ERROR;
}

int CDC::SelectClipRgn(std::nullptr_t) {
    return painter_ != nullptr ? ::SelectClipRgn(painter_->dc, nullptr) : ERROR;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    if (painter_ == nullptr || pSrcDC == nullptr || pSrcDC->GetSafeHdc() == nullptr) {
        return FALSE;
    }
    return ::BitBlt(painter_->dc, x, y, nWidth, nHeight, pSrcDC->GetSafeHdc(), xSrc, ySrc, dwRop);
}

// For use while answering WM_PAINT, as BeginPaint expects.
CPaintDC::CPaintDC(CWnd* pWnd) {
    painter_ = Painter::ForWindow(Painter::Kind::Paint, pWnd);
}

// The window's DC has to go back here, since ~CDC has no release for it.
CPaintDC::~CPaintDC() {
    if (painter_ != nullptr) {
        painter_->ReleaseWindowDC();
    }
}

// Unlike painting through BeginPaint, this DC is not limited to the update region and leaves it as
// it is.
CClientDC::CClientDC(CWnd* pWnd) {
    painter_ = Painter::ForWindow(Painter::Kind::Client, pWnd);
}

CClientDC::~CClientDC() {
    if (painter_ != nullptr) {
        painter_->ReleaseWindowDC();
    }
}
