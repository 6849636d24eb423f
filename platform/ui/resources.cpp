/*
 * Finds dialog templates, strings, icons and bitmaps by id in the one module set for the process.
 * A lookup loads the shared pointer once and searches the matching table, giving null when no
 * module is set or the id is absent.
 */
#include "platform/ui/resources.h"

#include <atomic>

namespace veldrin_ui {
namespace {

// Only the pointer is atomic; the tables must be complete before the module is set.
std::atomic<const ResourceModule*> g_module{nullptr};

// With duplicate ids the first entry wins. The result points into the module's table.
template <class Item>
const Item* FindById(std::span<const Item> items, UINT id) {
    for (const Item& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

void SetResourceModule(const ResourceModule* module) { g_module.store(module); }
const ResourceModule* GetResourceModule() { return g_module.load(); }

const DialogTemplate* FindDialogTemplate(UINT id) {
    const ResourceModule* m = GetResourceModule();
    return m != nullptr ? FindById(m->dialogs, id) : nullptr;
}

const wchar_t* FindString(UINT id) {
    const ResourceModule* m = GetResourceModule();
    const StringResource* s = m != nullptr ? FindById(m->strings, id) : nullptr;
    return s != nullptr ? s->text : nullptr;
}

const char* FindIconPath(UINT id) {
    const ResourceModule* m = GetResourceModule();
    const ImageResource* r = m != nullptr ? FindById(m->icons, id) : nullptr;
    return r != nullptr ? r->path : nullptr;
}

const char* FindBitmapPath(UINT id) {
    const ResourceModule* m = GetResourceModule();
    const ImageResource* r = m != nullptr ? FindById(m->bitmaps, id) : nullptr;
    return r != nullptr ? r->path : nullptr;
}

}  // namespace veldrin_ui
