#include "platform/ui/win32/dialog_template.h"

#include <commctrl.h>

#include <cwchar>

namespace veldrin_ui::win32 {
namespace {

// The predefined window classes of dialog items, by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;
constexpr WORD kOrdinal = 0xFFFF;

class TemplateWriter {
public:
    void Word(WORD value) { words_.push_back(value); }
    void Dword(DWORD value) {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    void Short(int value) { Word(static_cast<WORD>(static_cast<short>(value))); }
    // wchar_t is UTF-16 on Windows: the text goes in as it is, with its terminating zero.
    void Text(const wchar_t* text) {
        for (const wchar_t* c = text != nullptr ? text : L""; *c != L'\0'; ++c) {
            Word(static_cast<WORD>(*c));
        }
        Word(0);
    }
    void AlignDword() {
        if (words_.size() % 2 != 0) {
            Word(0);
        }
    }
    std::vector<WORD> Take() { return std::move(words_); }

private:
    std::vector<WORD> words_;
};

// The predefined classes by ordinal; 0 for the common controls, which are named.
WORD ClassOrdinal(ControlKind kind) {
    switch (kind) {
        case ControlKind::Button:
            return kButtonClass;
        case ControlKind::Edit:
            return kEditClass;
        case ControlKind::ComboBox:
            return kComboBoxClass;
        case ControlKind::ListView:
        case ControlKind::Progress:
            return 0;
        case ControlKind::Static:
            break;
    }
    return kStaticClass;
}

const wchar_t* CommonControlClass(ControlKind kind) {
    return kind == ControlKind::ListView ? WC_LISTVIEWW : PROGRESS_CLASSW;
}

}  // namespace

std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialog) {
    TemplateWriter out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: the extended template
    out.Dword(0);      // helpID
    out.Dword(dialog.exStyle);
    out.Dword(dialog.style);
    out.Word(static_cast<WORD>(dialog.controls.size()));
    out.Short(dialog.x);
    out.Short(dialog.y);
    out.Short(dialog.cx);
    out.Short(dialog.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(dialog.caption);
    if ((dialog.style & DS_SETFONT) != 0) {
        out.Word(static_cast<WORD>(dialog.pointSize));
        out.Word(FW_NORMAL);
        out.Word(DEFAULT_CHARSET << 8);  // italic 0, then the character set
        out.Text(dialog.fontFace);
    }
    for (const ControlTemplate& control : dialog.controls) {
        out.AlignDword();
        out.Dword(0);  // helpID
        out.Dword(0);  // exStyle
        out.Dword(control.style);
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.cx);
        out.Short(control.cy);
        out.Dword(static_cast<DWORD>(control.id));
        if (const WORD ordinal = ClassOrdinal(control.kind); ordinal != 0) {
            out.Word(kOrdinal);
            out.Word(ordinal);
        } else {
            out.Text(CommonControlClass(control.kind));
        }
        if (control.image != 0) {
            // An icon or bitmap static names its image; the dialog manager loads it from the module.
            out.Word(kOrdinal);
            out.Word(static_cast<WORD>(control.image));
        } else {
            out.Text(control.text);
        }
        out.Word(0);  // no creation data
    }
    return out.Take();
}

}  // namespace veldrin_ui::win32
