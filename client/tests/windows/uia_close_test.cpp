// A screen reader's hold on the running client while its window closes: elements of the client's
// tree are taken through UI Automation's client side (UiaNodeFromHandle, UiaNavigate), the window is
// closed, and the held elements are then called. The client's process must end within 2 s without
// a crash, and every call must answer UIA_E_ELEMENTNOTAVAILABLE.
// Each check is printed; exit status 0 when all hold.
//   uia_close_test.exe     (the client already shows its window)
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// uiautomationcore.dll's client functions, by name: MinGW-w64 declares none of them.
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
using GetPatternProvider = HRESULT(WINAPI*)(HUIANODE, int, void**);

constexpr int NAME = 30005;
constexpr int FIRST_CHILD = 3, NEXT_SIBLING = 1, PARENT = 0;
constexpr int INVOKE_PATTERN = 10000;
constexpr HRESULT ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);

struct Uia {
    HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
    NodeFromHandle from_handle = load<NodeFromHandle>("UiaNodeFromHandle");
    GetPropertyValue property = load<GetPropertyValue>("UiaGetPropertyValue");
    Navigate navigate = load<Navigate>("UiaNavigate");
    NodeFromVariant from_variant = load<NodeFromVariant>("UiaHUiaNodeFromVariant");
    NodeRelease release = load<NodeRelease>("UiaNodeRelease");
    GetPatternProvider pattern = load<GetPatternProvider>("UiaGetPatternProvider");

    template <typename F>
    F load(const char* name) {
        return dll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
    }
    bool ready() const { return from_handle && property && navigate && from_variant && release; }
};

int failures = 0;
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

std::string utf8(const wchar_t* w) {
    if (!w) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// One step through the tree: the HRESULT, and the node found (null when none).
HRESULT step(Uia& uia, HUIANODE node, int direction, HUIANODE* next) {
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

HRESULT name_of(Uia& uia, HUIANODE node, std::string* name) {
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = uia.property(node, NAME, &v);
    if (SUCCEEDED(hr) && v.vt == VT_BSTR && name) *name = utf8(v.bstrVal);
    VariantClear(&v);
    return hr;
}

struct Held {
    HUIANODE node;
    std::string name;
};

// The window's element, its panels and their controls, held as a reader holds what it has read.
std::vector<Held> hold(Uia& uia, HWND window) {
    std::vector<Held> held;
    HUIANODE root = nullptr;
    if (FAILED(uia.from_handle(window, &root)) || !root) return held;
    held.push_back({root, {}});
    for (std::size_t i = 0; i < held.size() && held.size() < 12; ++i) {
        HUIANODE child = nullptr;
        step(uia, held[i].node, FIRST_CHILD, &child);
        while (child && held.size() < 12) {
            held.push_back({child, {}});
            step(uia, child, NEXT_SIBLING, &child);
        }
        if (child) uia.release(child);
    }
    for (Held& h : held) name_of(uia, h.node, &h.name);
    return held;
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Uia uia;
    check(uia.ready(), "uiautomationcore.dll has the client functions");
    if (!uia.ready()) return 1;
    HWND window = nullptr;
    for (int i = 0; i < 100 && !window; ++i, Sleep(100)) window = FindWindowW(nullptr, L"Orvel账号");
    check(window != nullptr, "the window Orvel账号");
    if (!window) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    check(process != nullptr, "the client's process");
    if (!process) return 1;

    std::vector<Held> held;
    for (int i = 0; i < 100 && held.size() < 4; ++i, Sleep(100)) {
        for (Held& h : held) uia.release(h.node);
        held = hold(uia, window);
    }
    std::string names;
    for (const Held& h : held) names += " " + (h.name.empty() ? std::string("(window)") : h.name);
    check(held.size() >= 4, std::to_string(held.size()) + " elements held:" + names);

    if (uia.pattern) {
        void* invoke = nullptr;
        const HRESULT hr = uia.pattern(held.empty() ? nullptr : held.back().node, INVOKE_PATTERN, &invoke);
        std::printf("note UiaGetPatternProvider(Invoke) while the window lives: %s%s\n", hex(hr).c_str(),
                    invoke ? "" : " (no pattern object: Invoke cannot reach the provider this way)");
    }

    // Closed as the user closes it; then every held element is asked again.
    const ULONGLONG t0 = GetTickCount64();
    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD waited = WaitForSingleObject(process, 2000);
    const ULONGLONG took = GetTickCount64() - t0;
    check(waited == WAIT_OBJECT_0, "the client's process ended " + std::to_string(took) + " ms after WM_CLOSE");
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process, &status);
    check(waited == WAIT_OBJECT_0 && status == 0, "the client's exit status: " + hex(static_cast<HRESULT>(status)));

    int wrong = 0, calls = 0;
    for (const Held& h : held) {
        const std::string who = h.name.empty() ? std::string("(window)") : h.name;
        std::string ignored;
        const HRESULT name = name_of(uia, h.node, &ignored);
        HUIANODE next = nullptr;
        const HRESULT child = step(uia, h.node, FIRST_CHILD, &next);
        if (next) uia.release(next);
        const HRESULT parent = step(uia, h.node, PARENT, &next);
        if (next) uia.release(next);
        calls += 3;
        for (const auto& [what, hr] : {std::pair{"GetPropertyValue(Name)", name}, std::pair{"Navigate(FirstChild)", child},
                                       std::pair{"Navigate(Parent)", parent}}) {
            if (hr == ELEMENT_NOT_AVAILABLE) continue;
            ++wrong;
            check(false, who + " " + what + " after the window closed: " + hex(hr));
        }
    }
    check(calls > 0 && wrong == 0, std::to_string(calls) + " calls on held elements answer UIA_E_ELEMENTNOTAVAILABLE");
    for (const Held& h : held) uia.release(h.node);
    CloseHandle(process);
    return failures == 0 ? 0 : 1;
}
