// Dialog units to pixels: a horizontal unit is a quarter of the dialog font's average character
// width, a vertical unit an eighth of its height.
#pragma once

#include "platform/ui/ui_types.h"

namespace veldrin_ui {

struct BaseUnits {
    int x;  // average character width in pixels
    int y;  // character height in pixels
};

// number * numerator / denominator with a 64-bit product, rounded half away from zero; -1 when the
// denominator is 0.
int MulDiv(int number, int numerator, int denominator);

// Average width from the pixel width of the 52 letters A-Z and a-z, rounded.
constexpr int AverageCharWidth(int widthOfAlphabet) { return (widthOfAlphabet + 26) / 52; }

inline RECT DialogUnitsToPixels(const RECT& du, BaseUnits base) {
    return RECT{MulDiv(du.left, base.x, 4), MulDiv(du.top, base.y, 8), MulDiv(du.right, base.x, 4),
                MulDiv(du.bottom, base.y, 8)};
}

}  // namespace veldrin_ui
