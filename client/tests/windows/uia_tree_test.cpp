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

#include "uia_client.hpp"

namespace {

using namespace orvel::wintest;


// The ids on this line go to uia.property, and read() takes each answer only in its own VARIANT
// type: VT_I4 for the control type, VT_BOOL for the other two. The next line holds values
// CONTROL_TYPE can answer with.
constexpr int CONTROL_TYPE = 30003, HAS_FOCUS = 30008, IS_PASSWORD = 30019;
constexpr long BUTTON = 50000, EDIT = 50004, HYPERLINK = 50005, TAB_ITEM = 50019, WINDOW = 50032, PANE = 50033;

struct Element {
    std::string name;
    long type = 0;
    bool focused = false;
    bool password = false;
    int depth = 0;
};

// Drops the HRESULT, so a failed call and a missing neighbour both come back as null. The caller
// owns a non-null result and must release it.
HUIANODE step(Uia& uia, HUIANODE node, int direction) {
    HUIANODE next = nullptr;
    orvel::wintest::step(uia, node, direction, &next);
    return next;
}

// A property that fails or answers in another type leaves its default in place (empty name, 0,
// false). One VARIANT serves all four queries, so it is cleared after each, which also frees the
// name's BSTR.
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
    // The window is depth 0, its panels 1 and their controls 2, so a control is recorded but its
    // children are not.
    if (depth >= 2) return;
    for (HUIANODE child = step(uia, node, FIRST_CHILD); child;) {
        walk(uia, child, depth + 1, out);
        // The sibling is looked up from child, so this has to come before child is released. The
        // node passed in stays the caller's to release.
        HUIANODE next = step(uia, child, NEXT_SIBLING);
        uia.release(child);
        child = next;
    }
}

std::vector<Element> read_window(Uia& uia, HWND window) {
    std::vector<Element> all;
    HUIANODE root = nullptr;
    // An empty list means the window gave no element; main's loops then simply read again.
    if (FAILED(uia.from_handle(window, &root)) || !root) return all;
    walk(uia, root, 0, all);
    uia.release(root);
    return all;
}

// The first match in reading order wins. The pointer goes into the caller's vector and dangles
// once that vector is reassigned or destroyed.
const Element* find(const std::vector<Element>& all, const std::string& name, long type) {
    for (const Element& e : all)
        if (e.name == name && e.type == type) return &e;
    return nullptr;
}

void key(HWND window, WPARAM vk) {
    PostMessageW(window, WM_KEYDOWN, vk, 1);
    // The low word is a repeat count of 1; the two top bits mark a key that was down and is now
    // being released.
    PostMessageW(window, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Uia uia;
    HWND window = client_window(uia);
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
    // Enter goes only once the reading shows the Tab's focus: a loaded machine may draw the frames
    // between the two keys later than any fixed pause.
    SetForegroundWindow(window);
    key(window, VK_TAB);
    const Element* first = nullptr;
    for (int i = 0; i < 100; ++i, Sleep(100)) {
        wall = read_window(uia, window);
        first = find(wall, "登录 / 注册", BUTTON);
        if (first && first->focused) break;
    }
    check(first && first->focused, "the first Tab puts the focus on 登录 / 注册");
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
