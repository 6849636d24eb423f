// The application's resources as data: dialog templates (controls in template order, positions in
// dialog units), strings, icons and bitmaps. The application hands its module to the framework once
// at start-up; tests may hand their own.
#pragma once

#include <span>

#include "platform/ui/ui_types.h"

namespace veldrin_ui {

// The window class of a control; its style bits say the rest (push button, radio, group box, ...).
// ListView is a list in report view (rows of columns), Progress a progress bar.
enum class ControlKind { Button, Edit, Static, ComboBox, ListView, Progress };

struct ControlTemplate {
    ControlKind kind;
    int id;  // -1 for a static that nothing addresses
    const wchar_t* text;
    int x, y, cx, cy;
    DWORD style;     // WS_CHILD and WS_VISIBLE included
    UINT image = 0;  // SS_ICON / SS_BITMAP: the resource shown
};

struct DialogTemplate {
    UINT id;
    const wchar_t* caption;
    int x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    int pointSize;
    const wchar_t* fontFace;
    std::span<const ControlTemplate> controls;
};

struct StringResource {
    UINT id;
    const wchar_t* text;
};

// `path` names a folder (icons: one PNG per size) or a file (bitmaps) of the embedded resources.
struct ImageResource {
    UINT id;
    const char* path;
};

struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const ImageResource> icons;
    std::span<const ImageResource> bitmaps;
};

// The module stays owned by the caller and must outlive its use.
void SetResourceModule(const ResourceModule* module);
const ResourceModule* GetResourceModule();

const DialogTemplate* FindDialogTemplate(UINT id);
const wchar_t* FindString(UINT id);
const char* FindIconPath(UINT id);
const char* FindBitmapPath(UINT id);

}  // namespace veldrin_ui
