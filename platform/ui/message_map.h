// Message maps: a static table per window class, searched in its written order from the most
// derived class to its bases; the first row that matches handles the message. Messages that no row
// lists go to the window's default procedure.
//
// In the class:      DECLARE_MESSAGE_MAP()
// In its .cpp file:  BEGIN_MESSAGE_MAP(CMyDlg, CDialogEx)
//                        ON_BN_CLICKED(IDC_OPEN, &CMyDlg::OnBnClickedOpen)
//                        ON_MESSAGE(WM_MY_MESSAGE, &CMyDlg::OnMyMessage)
//                    END_MESSAGE_MAP()
#pragma once

#include "platform/ui/ui_types.h"

class CWnd;

using AFX_MSG_THUNK = LRESULT (*)(CWnd* window, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;  // WM_COMMAND: the notification code
    UINT nID;    // WM_COMMAND: the control or command ID
    AFX_MSG_THUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;  // ends with a row whose pfn is null
};

namespace veldrin_ui::detail {

template <class>
struct MemberOf;
template <class Class, class Type>
struct MemberOf<Type Class::*> {
    using type = Class;
};
template <auto F>
using ClassOf = typename MemberOf<decltype(F)>::type;

// One adapter per handler signature: they turn (wParam, lParam) into the handler's arguments.
template <auto F>
LRESULT VoidThunk(CWnd* w, WPARAM, LPARAM) {
    (static_cast<ClassOf<F>*>(w)->*F)();
    return 0;
}
template <auto F>
LRESULT MessageThunk(CWnd* w, WPARAM wParam, LPARAM lParam) {
    return (static_cast<ClassOf<F>*>(w)->*F)(wParam, lParam);
}
template <auto F>
LRESULT SysCommandThunk(CWnd* w, WPARAM wParam, LPARAM lParam) {
    (static_cast<ClassOf<F>*>(w)->*F)(static_cast<UINT>(wParam), lParam);
    return 0;
}
template <auto F>
LRESULT TimerThunk(CWnd* w, WPARAM wParam, LPARAM) {
    (static_cast<ClassOf<F>*>(w)->*F)(static_cast<UINT_PTR>(wParam));
    return 0;
}
template <auto F>
LRESULT QueryDragIconThunk(CWnd* w, WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((static_cast<ClassOf<F>*>(w)->*F)());
}

}  // namespace veldrin_ui::detail

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define END_MESSAGE_MAP()                                                                        \
    { 0, 0, 0, nullptr }                                                                         \
    }                                                                                            \
    ;                                                                                            \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]}; \
    return &messageMap;                                                                          \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &::veldrin_ui::detail::VoidThunk<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &::veldrin_ui::detail::VoidThunk<memberFxn>},
#define ON_CBN_DROPDOWN(id, memberFxn) \
    {WM_COMMAND, CBN_DROPDOWN, static_cast<UINT>(id), &::veldrin_ui::detail::VoidThunk<memberFxn>},
#define ON_CBN_SELCHANGE(id, memberFxn) \
    {WM_COMMAND, CBN_SELCHANGE, static_cast<UINT>(id), &::veldrin_ui::detail::VoidThunk<memberFxn>},
#define ON_EN_SETFOCUS(id, memberFxn) \
    {WM_COMMAND, EN_SETFOCUS, static_cast<UINT>(id), &::veldrin_ui::detail::VoidThunk<memberFxn>},
#define ON_MESSAGE(message, memberFxn) {message, 0, 0, &::veldrin_ui::detail::MessageThunk<memberFxn>},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, &::veldrin_ui::detail::SysCommandThunk<&ThisClass::OnSysCommand>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &::veldrin_ui::detail::VoidThunk<&ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, &::veldrin_ui::detail::QueryDragIconThunk<&ThisClass::OnQueryDragIcon>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, &::veldrin_ui::detail::VoidThunk<&ThisClass::OnClose>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, &::veldrin_ui::detail::VoidThunk<&ThisClass::OnDestroy>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, &::veldrin_ui::detail::TimerThunk<&ThisClass::OnTimer>},
