// The handle table of the POSIX build: a HANDLE names a kernel object held by shared ownership,
// so a thread blocked inside an object keeps it alive while another thread closes the handle.
#pragma once

#include <memory>

#include "platform/winapi/posix_types.h"

namespace winapi_posix {

class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;

    // Waits until the object is signalled: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for objects
    // that cannot be waited on.
    virtual DWORD Wait(DWORD milliseconds);
    // Runs once when the handle is closed, before the table lets go of the object: wakes every
    // thread blocked inside it.
    virtual void Closing() {}
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
// Removes the handle; returns its object (null for an unknown handle).
std::shared_ptr<KernelObject> EraseHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

}  // namespace winapi_posix
