// Reads the running client's window the way a Windows screen reader starts to: through UI
// Automation's client side (UiaNodeFromHandle, UiaGetPropertyValue, UiaNavigate; what Wine
// implements of it), then opens the account window with keys and reads it too. Exit status 0 when
// everything expected was found; each check is printed.
//   uia_tree_test.exe     (the client already shows its wall)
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

constexpr int NAME = 30005, CONTROL_TYPE = 30003, HAS_FOCUS = 30008, IS_PASSWORD = 30019;
constexpr int FIRST_CHILD = 3, NEXT_SIBLING = 1;
constexpr long BUTTON = 50000, EDIT = 50004, HYPERLINK = 50005, TAB_ITEM = 50019, WINDOW = 50032, PANE = 50033;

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

struct Element {
    std::string name;
    long type = 0;
    bool focused = false;
    bool password = false;
    int depth = 0;
};

std::string utf8(const wchar_t* w) {
    if (!w) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

HUIANODE step(Uia& uia, HUIANODE node, int direction) {
    UiaCondition always{0};
    UiaCacheRequest request{&always, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* found = nullptr;
    BSTR structure = nullptr;
    HUIANODE next = nullptr;
    if (SUCCEEDED(uia.navigate(node, direction, &always, &request, &found, &structure)) && found) {
        LONG index[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(SafeArrayGetElement(found, index, &v))) uia.from_variant(&v, &next);
        VariantClear(&v);
        SafeArrayDestroy(found);
    }
    SysFreeString(structure);
    return next;
}

Element read(Uia& uia, HUIANODE node, int depth) {
    Element e;
    e.depth = depth;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(uia.property(node, NAME, &v)) && v.vt == VT_BSTR) e.name = utf8(v.bstrVal);
    VariantClear(&v);
    if (SUCCEEDED(uia.property(node, CONTROL_TYPE, &v)) && v.vt == VT_I4) e.type = v.lVal;
    VariantClear(&v);
    if (SUCCEEDED(uia.property(node, HAS_FOCUS, &v)) && v.vt == VT_BOOL) e.focused = v.boolVal != VARIANT_FALSE;
    VariantClear(&v);
    if (SUCCEEDED(uia.property(node, IS_PASSWORD, &v)) && v.vt == VT_BOOL) e.password = v.boolVal != VARIANT_FALSE;
    VariantClear(&v);
    return e;
}

// The window's elements in reading order, three levels deep (window, panels, controls).
void walk(Uia& uia, HUIANODE node, int depth, std::vector<Element>& out) {
    out.push_back(read(uia, node, depth));
    if (depth >= 2) return;
    for (HUIANODE child = step(uia, node, FIRST_CHILD); child;) {
        walk(uia, child, depth + 1, out);
        HUIANODE next = step(uia, child, NEXT_SIBLING);
        uia.release(child);
        child = next;
    }
}

std::vector<Element> read_window(Uia& uia, HWND window) {
    std::vector<Element> all;
    HUIANODE root = nullptr;
    if (FAILED(uia.from_handle(window, &root)) || !root) return all;
    walk(uia, root, 0, all);
    uia.release(root);
    return all;
}

const Element* find(const std::vector<Element>& all, const std::string& name, long type) {
    for (const Element& e : all)
        if (e.name == name && e.type == type) return &e;
    return nullptr;
}

int failures = 0;
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

void key(HWND window, WPARAM vk) {
    PostMessageW(window, WM_KEYDOWN, vk, 1);
    PostMessageW(window, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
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

    std::vector<Element> wall;
    for (int i = 0; i < 100 && !find(wall, "产品墙", PANE); ++i, Sleep(100)) wall = read_window(uia, window);
    for (const Element& e : wall) std::printf("  %*s%s (%ld)%s\n", e.depth * 2, "", e.name.c_str(), e.type, e.focused ? " focused" : "");
    check(find(wall, "顶栏", PANE) && find(wall, "产品墙", PANE), "the panels 顶栏 and 产品墙");
    check(find(wall, "服务器设置", BUTTON) != nullptr, "⚙ is the button 服务器设置");
    check(find(wall, "登录 / 注册", BUTTON) != nullptr, "the button 登录 / 注册");
    check(find(wall, "墨笺笔记", HYPERLINK) != nullptr, "the card 墨笺笔记 is a link");
    (void)WINDOW;

    // The keyboard opens the account window: Tab to the first control, Enter.
    SetForegroundWindow(window);
    key(window, VK_TAB);
    Sleep(300);
    key(window, VK_RETURN);
    std::vector<Element> account;
    for (int i = 0; i < 100 && !find(account, "登录", TAB_ITEM); ++i, Sleep(100)) account = read_window(uia, window);
    for (const Element& e : account)
        if (e.depth > 0 && (e.type == TAB_ITEM || e.type == EDIT || e.type == BUTTON))
            std::printf("  %*s%s (%ld)%s%s\n", e.depth * 2, "", e.name.c_str(), e.type, e.focused ? " focused" : "",
                        e.password ? " password" : "");
    const Element* tab = find(account, "登录", TAB_ITEM);
    check(tab && tab->focused, "the account window opens with the focus on its tab 登录");
    const Element* email = find(account, "邮箱", EDIT);
    const Element* password = find(account, "密码", EDIT);
    check(email && !email->password, "the field 邮箱");
    check(password && password->password, "the field 密码 is a password field");
    check(find(account, "登 录", BUTTON) != nullptr, "the button 登 录");
    return failures == 0 ? 0 : 1;
}
