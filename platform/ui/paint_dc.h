// Drawing into a window while it handles WM_PAINT, and into a bitmap in memory: pens, lines and
// polylines, filled rectangles, text with an alignment, clipping, and copying a bitmap to the
// window (double buffering) or reading its pixels (to save it as a picture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/ui_types.h"

class CWnd;

#ifndef _WIN32
using COLORREF = DWORD;
// 0x00BBGGRR, as the system stores a colour.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DOT = 2;

// Text alignment: where the reference point lies on the text.
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr DWORD SRCCOPY = 0x00CC0020;
#endif

class CDC;

// A pen of a style, a width in pixels and a colour.
class CPen {
public:
    CPen(int nPenStyle, int nWidth, COLORREF crColor) : style_(nPenStyle), width_(nWidth), color_(crColor) {}
    int Style() const { return style_; }
    int Width() const { return width_; }
    COLORREF Color() const { return color_; }

private:
    int style_;
    int width_;
    COLORREF color_;
};

// A bitmap in memory, drawn into through a memory CDC.
class CBitmap {
public:
    CBitmap();
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // A bitmap of the given size in pixels that `pDC` can draw; FALSE when one is held already or
    // it cannot be made.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    // Its pixels top row first, 3 bytes (red, green, blue) each. Only while no device context has it
    // selected. FALSE when there is no bitmap.
    BOOL GetRgbPixels(std::vector<std::uint8_t>& rgb, int& width, int& height) const;

    struct Image;
    Image* Get() const { return image_.get(); }

private:
    std::unique_ptr<Image> image_;
};

class CDC {
public:
    // A device context that is not yet usable: CreateCompatibleDC makes it a memory context.
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const;
    BOOL DrawIcon(int x, int y, HICON hIcon);

    // A memory context that draws like `pDC` (its font included) into the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* pDC);
    // Selecting returns what was selected before (null at first); select it back when done.
    CBitmap* SelectObject(CBitmap* pBitmap);
    const CPen* SelectObject(const CPen* pPen);

    COLORREF SetTextColor(COLORREF crColor);
    int SetBkMode(int nBkMode);
    UINT SetTextAlign(UINT nFlags);

    void MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    BOOL Polyline(const POINT* lpPoints, int nCount);
    // nCount polylines, one after the other in lpPoints, lpPolyPoints[i] points each.
    BOOL PolyPolyline(const POINT* lpPoints, const DWORD* lpPolyPoints, int nCount);
    void FillSolidRect(const RECT* lpRect, COLORREF clr);
    BOOL TextOut(int x, int y, LPCTSTR lpszString, int nCount);
    SIZE GetTextExtent(LPCTSTR lpszString, int nCount) const;

    // Drawing is kept inside the rectangle until SelectClipRgn(nullptr).
    int IntersectClipRect(int x1, int y1, int x2, int y2);
    int SelectClipRgn(std::nullptr_t);

    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);

    struct Painter;

protected:
    std::unique_ptr<Painter> painter_;
};

// Valid only inside a WM_PAINT handler of `pWnd`.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
};

// A window's device context outside WM_PAINT: memory contexts made compatible with it draw text in
// the window's font (to draw a picture of the window in memory).
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;
};
