// The names a screen reader gives the edits and combo boxes, from the templates alone.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/ui/control_labels.h"
#include "res/resources.h"

using veldrin_ui::ControlKind;
using veldrin_ui::ControlTemplate;
using veldrin_ui::DialogTemplate;
using veldrin_ui::FindLabel;

namespace {

std::wstring LabelOf(const DialogTemplate& t, int id) {
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        if (t.controls[i].id == id) {
            const ControlTemplate* label = FindLabel(t, i);
            return label != nullptr ? label->text : L"(none)";
        }
    }
    return L"(no such control)";
}

DialogTemplate Dialog(std::span<const ControlTemplate> controls) {
    return DialogTemplate{1, L"", 0, 0, 200, 100, 0, 0, 8, L"MS Shell Dlg", controls};
}

constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;

}  // namespace

TEST(ControlLabels, MainDialogFieldsAreNamedAsTheyReadOnScreen) {
    const DialogTemplate& t = veldrin_res::MainDialogTemplate();
    const struct {
        int id;
        const wchar_t* label;
    } cases[] = {
        {IDC_SENSOR, L"Sensor:"},
        {IDC_ZERO, L"Zero:"},  // its label comes after "Span:" in template order
        {IDC_SPAN, L"Span:"},
        {IDC_OTHER, L"Other"},
        {IDC_PV, L"PV Temperature:"},
        {IDC_PORT, L"Please select COM as \"Device Manager -  Ports - SiliconLab CP210x\""},  // the text above
        {IDC_CORRECTION, L"Step3 - Temperature Modification"},                                // no text: its group
        {IDC_OPEN, L"(none)"},  // a button has a text of its own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelOf(t, c.id), c.label) << "control " << c.id;
    }
}

// The check window's pages share one place: each field, list and progress bar is named by the label
// it was drawn with, never by one of another page at the same place.
TEST(ControlLabels, CheckWindowFieldsAreNamedByTheirOwnPagesLabels) {
    const DialogTemplate& t = veldrin_res::CheckDialogTemplate();
    const struct {
        int id;
        const wchar_t* label;
    } cases[] = {
        {IDC_CHECK_TAG, L"Tag:"},
        {IDC_CHECK_STD_ID, L"Identifier:"},  // a drop-down of the register's standards
        {IDC_CHECK_TECHNICIAN, L"Technician:"},
        {IDC_CHECK_STD_DUE, L"Calibration due:"},
        {IDC_CHECK_POINTS_UP, L"Points up (\u00B0C):"},
        {IDC_CHECK_SETTLE, L"Settle time (s):"},
        {IDC_CHECK_LOOP_TOLERANCE, L"Loop tolerance (%):"},
        {IDC_CHECK_REFERENCE, L"Reference (\u00B0C):"},  // where the job page has "Tag:"
        {IDC_CHECK_SHOWN, L"Shown:"},                    // at the reference's place
        {IDC_CHECK_PROGRESS, L"Settling:"},
        {IDC_CHECK_TABLE, L"Readings:"},
        {IDC_CHECK_LOOP, L"(none)"},  // a check box has a text of its own
        {IDC_CHECK_BLOCK_PORT, L"Port:"},
        {IDC_CHECK_BLOCK_PROFILE, L"Profile:"},
        {IDC_CHECK_BLOCK_SAFE, L"At the end (\u00B0C):"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelOf(t, c.id), c.label) << "control " << c.id;
    }
}

// A text beside the field wins over one above it; a text of another group box never names it.
TEST(ControlLabels, BesideBeforeAboveAndNeverFromAnotherGroup) {
    const std::array<ControlTemplate, 7> controls = {{
        {ControlKind::Static, -1, L"Above", 10, 10, 40, 8, kText},
        {ControlKind::Static, -1, L"Beside", 10, 22, 30, 8, kText},
        {ControlKind::Edit, 1, L"", 45, 20, 40, 12, kEdit},
        {ControlKind::Button, 2, L"Right group", 100, 0, 100, 60, kGroup},
        {ControlKind::Edit, 3, L"", 150, 20, 40, 12, kEdit},
        {ControlKind::Static, -1, L"Outside", 10, 70, 30, 8, kText},
        {ControlKind::Edit, 4, L"", 120, 69, 40, 12, kEdit},
    }};
    const DialogTemplate t = Dialog(controls);
    EXPECT_EQ(LabelOf(t, 1), L"Beside");
    EXPECT_EQ(LabelOf(t, 3), L"Right group");  // "Beside" and "Above" lie outside its group box
    EXPECT_EQ(LabelOf(t, 4), L"Outside");
}

// The records window and its password box: the filter, both lists and the password are named by
// their labels.
TEST(ControlLabels, RecordsWindowFieldsAreNamedByTheirLabels) {
    const struct {
        const DialogTemplate* t;
        int id;
        const wchar_t* label;
    } cases[] = {
        {&veldrin_res::RecordsDialogTemplate(), IDC_RECORDS_FILTER, L"Tag or text:"},
        {&veldrin_res::RecordsDialogTemplate(), IDC_RECORDS_LIST, L"Instruments:"},
        {&veldrin_res::RecordsDialogTemplate(), IDC_RECORDS_HISTORY,
         L"History: choose an instrument and press History."},
        {&veldrin_res::RecordsDialogTemplate(), IDC_RECORDS_DUE_ONLY, L"(none)"},
        {&veldrin_res::PasswordDialogTemplate(), IDC_PASSWORD, L"Password:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelOf(*c.t, c.id), c.label) << "control " << c.id;
    }
}
