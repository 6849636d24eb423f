// Prints the main dialog's template as JSON, control by control in template order, with what each
// control is (its window class and style), so that a script can check the window a screen reader
// sees against it.
#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "res/resources.h"

namespace {

// A null pointer counts as empty text, since fromWCharArray reads up to the terminator. The result
// is UTF-8, which dump() in main() requires.
std::string Utf8(const wchar_t* text) {
    return QString::fromWCharArray(text != nullptr ? text : L"").toStdString();
}

std::string TypeOf(const veldrin_ui::ControlTemplate& c) {
    switch (c.kind) {
        case veldrin_ui::ControlKind::Button:
            // Button types are numbers in the low bits, not flags, so they are masked and compared
            // whole: BS_GROUPBOX (7) contains all the bits of BS_AUTOCHECKBOX (3).
            switch (c.style & BS_TYPEMASK) {
                case BS_GROUPBOX:
                    return "group box";
                case BS_AUTORADIOBUTTON:
                    return "radio button";
                case BS_AUTOCHECKBOX:
                    return "check box";
                default:
                    return "push button";
            }
        case veldrin_ui::ControlKind::Edit:
            return "edit";
        case veldrin_ui::ControlKind::ComboBox:
            return "combo box";
        case veldrin_ui::ControlKind::ListView:
            return "list";
        case veldrin_ui::ControlKind::Progress:
            return "progress bar";
        case veldrin_ui::ControlKind::Static:
            switch (c.style & SS_TYPEMASK) {
                case SS_ICON:
                case SS_BITMAP:
                    return "picture";
                case SS_BLACKFRAME:
                    return "frame";
                default:
                    return "text";
            }
    }
    // Reached only by a kind with no case above.
    return "unknown";
}

}  // namespace

int main() {
    const veldrin_ui::DialogTemplate& t = veldrin_res::MainDialogTemplate();
    // Made an array explicitly: a default json is null, and a template without controls would
    // print null instead of [].
    nlohmann::json controls = nlohmann::json::array();
    for (const veldrin_ui::ControlTemplate& c : t.controls) {
        // ES_READONLY counts only for an Edit, because the low style bits mean something else in
        // each window class: in a button the same bit is BS_BOTTOM. WS_DISABLED and WS_GROUP apply
        // to every class.
        controls.push_back({{"id", c.id},
                            {"type", TypeOf(c)},
                            {"text", Utf8(c.text)},
                            {"read_only", c.kind == veldrin_ui::ControlKind::Edit && (c.style & ES_READONLY) != 0},
                            {"enabled", (c.style & WS_DISABLED) == 0},
                            {"first_of_group", (c.style & WS_GROUP) != 0}});
    }
    const nlohmann::json out = {{"caption", Utf8(t.caption)}, {"controls", controls}};
    // Keys come out sorted by name, while the array keeps template order.
    std::puts(out.dump(1).c_str());
    return 0;
}
