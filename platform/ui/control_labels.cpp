/*
 * Works on template coordinates alone, so a label can be chosen without asking a window. FindLabel
 * tries the control just before the field, then scans the template once, tracking the closest text
 * to the left and the closest above, and falls back on the enclosing group box. The result points
 * at an element of the template's own control list.
 */
#include "platform/ui/control_labels.h"

#include <limits>

namespace veldrin_ui {
namespace {

// A drop-down combo box's template height includes its list; the field itself is about this tall.
constexpr int kComboFieldHeight = 14;

// SS_LEFT is zero, so the type bits are masked and compared; a plain bit test could never detect
// it.
bool IsTextStatic(const ControlTemplate& c) {
    return c.kind == ControlKind::Static && (c.style & SS_TYPEMASK) == SS_LEFT && c.text != nullptr &&
           c.text[0] != L'\0';
}

bool IsGroupBox(const ControlTemplate& c) {
    return c.kind == ControlKind::Button && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool Contains(const ControlTemplate& outer, const ControlTemplate& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

// The smallest group box around the control, or null.
const ControlTemplate* EnclosingGroup(const DialogTemplate& t, const ControlTemplate& c) {
    const ControlTemplate* best = nullptr;
    for (const ControlTemplate& g : t.controls) {
        // A group box contains itself by these bounds, hence the address check. The strict
        // comparison keeps the earlier of two boxes of equal area.
        if (IsGroupBox(g) && &g != &c && Contains(g, c) && (best == nullptr || g.cx * g.cy < best->cx * best->cy)) {
            best = &g;
        }
    }
    return best;
}

}  // namespace

const ControlTemplate* FindLabel(const DialogTemplate& t, std::size_t index) {
    if (index >= t.controls.size()) {
        return nullptr;
    }
    const ControlTemplate& c = t.controls[index];
    if (c.kind == ControlKind::Button || c.kind == ControlKind::Static) {
        return nullptr;
    }
    const int top = c.y;
    // A combo box at y 20 with height 80 gets bottom 34, not 100, so texts beside its closed list
    // do not count as on its row.
    const int bottom = c.y + (c.kind == ControlKind::ComboBox && c.cy > kComboFieldHeight ? kComboFieldHeight : c.cy);
    const auto leftOnRow = [&](const ControlTemplate& s) {
        // The label's middle decides: y 22 and height 8 give 26, which lies within 20 to 34.
        const int middle = s.y + s.cy / 2;
        return middle >= top && middle < bottom && s.x + s.cx <= c.x;
    };
    const auto overColumns = [&](const ControlTemplate& s) {
        return s.x < c.x + c.cx && c.x < s.x + s.cx && s.y + s.cy <= top;
    };
    if (index > 0) {
        const ControlTemplate& before = t.controls[index - 1];
        if (IsTextStatic(before) && (leftOnRow(before) || overColumns(before))) {
            return &before;
        }
    }
    const ControlTemplate* group = EnclosingGroup(t, c);

    const ControlTemplate* left = nullptr;
    const ControlTemplate* above = nullptr;
    int leftGap = std::numeric_limits<int>::max();
    int aboveGap = std::numeric_limits<int>::max();
    for (const ControlTemplate& s : t.controls) {
        // Both sides may be null, so a field outside any group box matches only texts that are
        // outside too.
        if (!IsTextStatic(s) || EnclosingGroup(t, s) != group) {
            continue;
        }
        if (leftOnRow(s) && c.x - (s.x + s.cx) < leftGap) {
            leftGap = c.x - (s.x + s.cx);
            left = &s;
        }
        if (overColumns(s) && top - (s.y + s.cy) < aboveGap) {
            aboveGap = top - (s.y + s.cy);
            above = &s;
        }
    }
    // A text on the row wins over one above, even when the one above is closer.
    if (left != nullptr) {
        return left;
    }
    return above != nullptr ? above : group;
}

}  // namespace veldrin_ui
