// UI Automation's client side as the Windows test programs use it to read the client the way a
// screen reader starts to (what Wine implements of it): uiautomationcore.dll's functions looked up
// by name, since MinGW-w64 declares none of them, and one step through the tree.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <string>

#include "check_report.hpp"

namespace orvel::wintest {

using HUIANODE = void*;
struct UiaCondition {
    int type;  // ConditionType_True: 0
};
struct UiaCacheRequest {
    UiaCondition* view;
    int scope;  // TreeScope_Element: 1
    int* properties;
    int property_count;
    int* patterns;
    int pattern_count;
    int mode;  // AutomationElementMode_Full: 1
};
using NodeFromHandle = HRESULT(WINAPI*)(HWND, HUIANODE*);
using GetPropertyValue = HRESULT(WINAPI*)(HUIANODE, int, VARIANT*);
using Navigate = HRESULT(WINAPI*)(HUIANODE, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*);
using NodeFromVariant = HRESULT(WINAPI*)(VARIANT*, HUIANODE*);
using NodeRelease = BOOL(WINAPI*)(HUIANODE);

constexpr int NAME = 30005;
constexpr int FIRST_CHILD = 3, NEXT_SIBLING = 1;

struct Uia {
    HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
    NodeFromHandle from_handle = load<NodeFromHandle>("UiaNodeFromHandle");
    GetPropertyValue property = load<GetPropertyValue>("UiaGetPropertyValue");
    Navigate navigate = load<Navigate>("UiaNavigate");
    NodeFromVariant from_variant = load<NodeFromVariant>("UiaHUiaNodeFromVariant");
    NodeRelease release = load<NodeRelease>("UiaNodeRelease");

    template <typename F>
    F load(const char* name) {
        return dll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
    }
    bool ready() const { return from_handle && property && navigate && from_variant && release; }
};

inline std::string utf8(const wchar_t* w) {
    if (!w) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// One step through the tree: the HRESULT, and the node found (null when none).
inline HRESULT step(Uia& uia, HUIANODE node, int direction, HUIANODE* next) {
    UiaCondition always{0};
    UiaCacheRequest request{&always, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* found = nullptr;
    BSTR structure = nullptr;
    *next = nullptr;
    const HRESULT hr = uia.navigate(node, direction, &always, &request, &found, &structure);
    if (SUCCEEDED(hr) && found) {
        LONG index[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(SafeArrayGetElement(found, index, &v))) uia.from_variant(&v, next);
        VariantClear(&v);
        SafeArrayDestroy(found);
    }
    SysFreeString(structure);
    return hr;
}

// Where every reading starts: UI Automation's client functions and the client's window (waited for
// up to 10 s), each checked. Null when either is missing.
inline HWND client_window(const Uia& uia) {
    check(uia.ready(), "uiautomationcore.dll has the client functions");
    if (!uia.ready()) return nullptr;
    HWND window = nullptr;
    for (int i = 0; i < 100 && !window; ++i, Sleep(100)) window = FindWindowW(nullptr, L"Orvel账号");
    check(window != nullptr, "the window Orvel账号");
    return window;
}

}  // namespace orvel::wintest
