// Drawing into a window while it handles WM_PAINT.
#pragma once

#include <memory>

#include "platform/ui/ui_types.h"

class CWnd;

class CDC {
public:
    virtual ~CDC();
    HDC GetSafeHdc() const;
    BOOL DrawIcon(int x, int y, HICON hIcon);

protected:
    CDC() = default;
    struct Painter;
    std::unique_ptr<Painter> painter_;
};

// Valid only inside a WM_PAINT handler of `pWnd`.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};
