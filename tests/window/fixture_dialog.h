// A small dialog for the framework's own tests: two radio groups (the first with a static text
// inside it), an edit, a drop-down combo box and two push buttons, with a handler for each kind of
// message the framework dispatches.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/afxwin.h"

namespace fixture {

inline constexpr UINT IDD_FIXTURE = 300;
inline constexpr int IDC_A1 = 201;  // radios A1..A3 form a group with the static 202 in it
inline constexpr int IDC_NOTE = 202;
inline constexpr int IDC_A2 = 203;
inline constexpr int IDC_A3 = 204;
inline constexpr int IDC_EDIT = 205;  // WS_GROUP: ends group A
inline constexpr int IDC_B1 = 206;
inline constexpr int IDC_B2 = 207;
inline constexpr int IDC_COMBO = 208;
inline constexpr int IDC_GO = 209;
inline constexpr int IDC_OFF = 210;  // disabled
inline constexpr UINT WM_PING = WM_USER + 1;

// Hands the fixture's resources to the framework.
void UseFixtureResources();

class FixtureDlg : public CDialogEx {
public:
    FixtureDlg() : CDialogEx(IDD_FIXTURE) {}

    int m_nA = 0;
    int m_nB = 0;
    CString m_strEdit;
    CComboBox m_combo;

    std::vector<std::string> events;  // window thread only
    std::atomic<int> pings{0};
    std::atomic<bool> pingOnOtherThread{false};
    WPARAM lastPingW = 0;
    LPARAM lastPingL = 0;
    std::function<void()> onDropDown;
    std::function<void()> onDestroy;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnGo() { events.emplace_back("go"); }
    void OnDropDown();
    void OnEditFocus() { events.emplace_back("edit focus"); }
    LRESULT OnPing(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    std::thread::id windowThread_ = std::this_thread::get_id();
};

}  // namespace fixture
