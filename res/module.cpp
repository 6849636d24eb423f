/*
 * Gathers the dialog templates, strings, icon and banner into one static module, built on the
 * first call, and hands out a reference to it that holds until the program ends.
 */
#include <array>

#include "res/resources.h"

namespace veldrin_res {

const veldrin_ui::ResourceModule& Module() {
    // Each template is copied here, and the 6 must grow with a new dialog.
    static const std::array<veldrin_ui::DialogTemplate, 6> dialogs = {
        MainDialogTemplate(),  AboutDialogTemplate(),   TrendDialogTemplate(),
        CheckDialogTemplate(), RecordsDialogTemplate(), PasswordDialogTemplate()};
    static const std::array<veldrin_ui::StringResource, 4> strings = {{{IDS_ABOUTBOX, L"关于 VELDRIN(&A)..."},
                                                                       {IDS_TREND, L"PV trend..."},
                                                                       {IDS_CHECK, L"Check..."},
                                                                       {IDS_RECORDS, L"Records..."}}};
    // Embedded with Qt's resource system (see CMakeLists.txt): one PNG per icon size, the banner.
    static const std::array<veldrin_ui::ImageResource, 1> icons = {{{IDR_MAINFRAME, ":/veldrin/icon"}}};
    static const std::array<veldrin_ui::ImageResource, 1> bitmaps = {{{IDB_BANNER, ":/veldrin/banner/banner.png"}}};
    // Declared after the four arrays, the module is built from finished data and destroyed before
    // them.
    static const veldrin_ui::ResourceModule module{dialogs, strings, icons, bitmaps};
    return module;
}

}  // namespace veldrin_res
