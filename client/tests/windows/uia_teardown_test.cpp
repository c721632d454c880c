// The UI Automation provider while its window goes, in one process with a window and a tree of
// its own: elements are held across the provider's end and every one of their methods is called
// on the provider's objects directly (Wine's client side cannot reach patterns such as Invoke).
//   - closing while an event is being raised that needs the window thread to answer (as UI
//     Automation's host provider lookup does) ends at once instead of waiting for ever;
//   - afterwards every method answers UIA_E_ELEMENTNOTAVAILABLE and nothing is queued;
//   - uiautomationcore.dll stays loaded after the last element is released.
// Prints each check; exit status 0 when all hold, 2 when a watchdog found the program stuck.
//   uia_teardown_test.exe
#include <windows.h>
#include <ole2.h>
#include <uiautomationclient.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/hub.hpp"
#include "access/uia/uia_api.hpp"
#include "access/uia/uia_provider.hpp"
#include "check_report.hpp"

using namespace orvel::access;
using orvel::wintest::check;
using orvel::wintest::failures;
using orvel::wintest::hex;

namespace {

// The window, a panel with a button, a link and a text field.
Tree sample_tree() {
    Tree tree;
    auto add = [&](std::uint32_t key, Role role, const char* name, unsigned states, int parent) {
        Node n;
        n.key = key;
        n.role = role;
        n.name = name;
        n.states = states | Showing;
        n.rect = {10.0f * static_cast<float>(key), 10, 8, 8};
        n.parent = parent;
        tree.nodes.push_back(n);
        if (parent >= 0) tree.nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(tree.nodes.size() - 1));
    };
    add(1, Role::Window, "窗口", 0, -1);
    add(2, Role::Panel, "面板", 0, 0);
    add(3, Role::Button, "按钮", Focusable | Focused, 1);
    add(4, Role::Link, "链接", Focusable, 1);
    add(5, Role::TextField, "邮箱", Focusable, 1);
    return tree;
}

// A stand-in for UiaRaiseAutomationEvent that, like the real one asking for the host provider,
// needs the window thread to answer a message before it returns.
struct FakeEvents {
    HWND window = nullptr;
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LONG raised = 0;
};
FakeEvents* fake = nullptr;

BOOL WINAPI fake_listening() { return TRUE; }
HRESULT WINAPI fake_raise(IRawElementProviderSimple*, EVENTID) {
    InterlockedIncrement(&fake->raised);
    SetEvent(fake->entered);
    SendMessageW(fake->window, WM_NULL, 0, 0);
    SetEvent(fake->returned);
    return S_OK;
}

HWND make_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvelUiaTeardownTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"uia", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

template <typename I>
I* as(IUnknown* unknown) {
    void* out = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(__uuidof(I), &out))) return nullptr;
    return static_cast<I*>(out);
}

// An element held the way a reader holds one, through each interface it answers to.
struct Held {
    std::string name;
    IRawElementProviderSimple* simple = nullptr;
    IRawElementProviderFragment* fragment = nullptr;
    IRawElementProviderFragmentRoot* root = nullptr;  // the window's element only
    IInvokeProvider* invoke = nullptr;

    Held(std::string n, IRawElementProviderSimple* s) : name(std::move(n)), simple(s) {
        fragment = as<IRawElementProviderFragment>(s);
        root = as<IRawElementProviderFragmentRoot>(s);
        invoke = as<IInvokeProvider>(s);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        for (IUnknown* u : std::initializer_list<IUnknown*>{invoke, root, fragment, simple})
            if (u) u->Release();
    }
};

// Releases what a call handed out; true when it handed out nothing.
bool empty_out(IUnknown* out) {
    if (!out) return true;
    out->Release();
    return false;
}

IRawElementProviderSimple* step(IRawElementProviderFragment* from, NavigateDirection direction) {
    IRawElementProviderFragment* to = nullptr;
    if (!from || FAILED(from->Navigate(direction, &to)) || !to) return nullptr;
    auto* simple = as<IRawElementProviderSimple>(to);
    to->Release();
    return simple;
}

std::string name_of(IRawElementProviderSimple* e) {
    VARIANT v;
    VariantInit(&v);
    std::string name;
    if (SUCCEEDED(e->GetPropertyValue(UIA_NamePropertyId, &v)) && v.vt == VT_BSTR) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, v.bstrVal, -1, nullptr, 0, nullptr, nullptr);
        name.assign(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, v.bstrVal, -1, name.data(), n, nullptr, nullptr);
    }
    VariantClear(&v);
    return name;
}

struct Call {
    const char* what;
    bool root_only;  // IRawElementProviderFragmentRoot
    std::function<HRESULT(Held&, bool& handed_out)> call;
};

// Every method of every interface an element answers to, but IUnknown's.
const std::vector<Call>& calls() {
    static const std::vector<Call> table = {
        {"get_ProviderOptions", false, [](Held& h, bool&) { ProviderOptions o{}; return h.simple->get_ProviderOptions(&o); }},
        {"GetPatternProvider(Invoke)", false,
         [](Held& h, bool& out) { IUnknown* p = nullptr; HRESULT hr = h.simple->GetPatternProvider(UIA_InvokePatternId, &p); out = !empty_out(p); return hr; }},
        {"GetPropertyValue(Name)", false,
         [](Held& h, bool& out) { VARIANT v; HRESULT hr = h.simple->GetPropertyValue(UIA_NamePropertyId, &v); out = v.vt != VT_EMPTY; VariantClear(&v); return hr; }},
        {"GetPropertyValue(ControlType)", false,
         [](Held& h, bool& out) { VARIANT v; HRESULT hr = h.simple->GetPropertyValue(UIA_ControlTypePropertyId, &v); out = v.vt != VT_EMPTY; VariantClear(&v); return hr; }},
        {"get_HostRawElementProvider", false,
         [](Held& h, bool& out) { IRawElementProviderSimple* p = nullptr; HRESULT hr = h.simple->get_HostRawElementProvider(&p); out = !empty_out(p); return hr; }},
        {"Navigate(Parent)", false,
         [](Held& h, bool& out) { IRawElementProviderFragment* p = nullptr; HRESULT hr = h.fragment->Navigate(NavigateDirection_Parent, &p); out = !empty_out(p); return hr; }},
        {"Navigate(FirstChild)", false,
         [](Held& h, bool& out) { IRawElementProviderFragment* p = nullptr; HRESULT hr = h.fragment->Navigate(NavigateDirection_FirstChild, &p); out = !empty_out(p); return hr; }},
        {"Navigate(NextSibling)", false,
         [](Held& h, bool& out) { IRawElementProviderFragment* p = nullptr; HRESULT hr = h.fragment->Navigate(NavigateDirection_NextSibling, &p); out = !empty_out(p); return hr; }},
        {"GetRuntimeId", false,
         [](Held& h, bool& out) { SAFEARRAY* a = nullptr; HRESULT hr = h.fragment->GetRuntimeId(&a); out = a != nullptr; if (a) SafeArrayDestroy(a); return hr; }},
        {"get_BoundingRectangle", false, [](Held& h, bool&) { UiaRect r{}; return h.fragment->get_BoundingRectangle(&r); }},
        {"GetEmbeddedFragmentRoots", false,
         [](Held& h, bool& out) { SAFEARRAY* a = nullptr; HRESULT hr = h.fragment->GetEmbeddedFragmentRoots(&a); out = a != nullptr; if (a) SafeArrayDestroy(a); return hr; }},
        {"SetFocus", false, [](Held& h, bool&) { return h.fragment->SetFocus(); }},
        {"get_FragmentRoot", false,
         [](Held& h, bool& out) { IRawElementProviderFragmentRoot* p = nullptr; HRESULT hr = h.fragment->get_FragmentRoot(&p); out = !empty_out(p); return hr; }},
        {"Invoke", false, [](Held& h, bool&) { return h.invoke->Invoke(); }},
        {"ElementProviderFromPoint", true,
         [](Held& h, bool& out) { IRawElementProviderFragment* p = nullptr; HRESULT hr = h.root->ElementProviderFromPoint(35, 12, &p); out = !empty_out(p); return hr; }},
        {"GetFocus", true,
         [](Held& h, bool& out) { IRawElementProviderFragment* p = nullptr; HRESULT hr = h.root->GetFocus(&p); out = !empty_out(p); return hr; }},
    };
    return table;
}

// The fake event thread's part: closing while an event needs the window thread.
void closing_while_raising(std::shared_ptr<Hub> hub, std::unique_ptr<UiaProvider>& provider) {
    hub->announce({Announcement::Kind::Focus, 4, {}});
    // Blocked, not answering messages: the event is now stuck in its send to this thread.
    check(WaitForSingleObject(fake->entered, 5000) == WAIT_OBJECT_0, "an event is being raised");
    const ULONGLONG t0 = GetTickCount64();
    provider.reset();
    const ULONGLONG took = GetTickCount64() - t0;
    check(WaitForSingleObject(fake->returned, 0) == WAIT_OBJECT_0,
          "closing answered the event's message, the event returned (" + std::to_string(took) + " ms)");
    check(took < 1000, "closing did not wait for a time-out");
    hub->announce({Announcement::Kind::Focus, 3, {}});
    Sleep(200);
    check(fake->raised == 1, "no event raised once the window is going (" + std::to_string(fake->raised) + ")");
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A program stuck in the provider's end is the fault under test: say so and end.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([done] {
        if (WaitForSingleObject(done, 20000) == WAIT_OBJECT_0) return;
        std::printf("FAIL the program is stuck (the provider's end waits for ever)\n");
        std::fflush(stdout);
        ExitProcess(2);
    });

    FakeEvents events;
    fake = &events;
    events.window = make_window();
    check(events.window != nullptr, "a window");
    auto hub = std::make_shared<Hub>(nullptr);
    hub->publish(sample_tree());
    UiaApi api;
    api.clients_listening = fake_listening;
    api.raise_event = fake_raise;
    auto provider = std::make_unique<UiaProvider>(hub, events.window, api);

    // Held while the window lives: the window, the panel, and the panel's three controls.
    std::vector<std::unique_ptr<Held>> held;
    held.push_back(std::make_unique<Held>("窗口", provider->root()));
    held.push_back(std::make_unique<Held>("面板", step(held[0]->fragment, NavigateDirection_FirstChild)));
    IRawElementProviderSimple* control = step(held[1]->fragment, NavigateDirection_FirstChild);
    while (control) {
        held.push_back(std::make_unique<Held>(name_of(control), control));
        control = step(held.back()->fragment, NavigateDirection_NextSibling);
    }
    std::string names;
    for (const auto& h : held) names += " " + h->name;
    check(held.size() == 5 && held[1]->simple && name_of(held[1]->simple) == "面板" && held[2]->name == "按钮",
          "the tree is read through the elements:" + names);
    check(held[2]->invoke && held[2]->invoke->Invoke() == S_OK && held[3]->fragment->SetFocus() == S_OK &&
              hub->take_actions().size() == 2,
          "while the window lives, Invoke and SetFocus queue their actions");

    closing_while_raising(hub, provider);

    int answered = 0, wrong = 0;
    for (const auto& h : held) {
        for (const Call& c : calls()) {
            if (c.root_only && !h->root) continue;
            if (!c.root_only && !h->fragment) continue;
            if (std::string(c.what) == "Invoke" && !h->invoke) continue;
            bool handed_out = false;
            const HRESULT hr = c.call(*h, handed_out);
            ++answered;
            if (hr != ELEMENT_NOT_AVAILABLE || handed_out) {
                ++wrong;
                check(false, h->name + " " + c.what + " after the window went: " + hex(hr) + (handed_out ? ", handed out something" : ""));
            }
        }
    }
    check(answered > 60 && wrong == 0,
          std::to_string(answered) + " calls on elements held past the window's end answer UIA_E_ELEMENTNOTAVAILABLE");
    check(hub->take_actions().empty(), "nothing was queued for a window that is gone");

    // The real library: the provider made and ended as the program does, an element released last.
    {
        auto real = std::make_unique<UiaProvider>(hub, events.window);
        IRawElementProviderSimple* kept = real->root();
        real.reset();
        kept->Release();
    }
    check(GetModuleHandleW(L"uiautomationcore.dll") != nullptr,
          "uiautomationcore.dll is still loaded after the last element was released");
    held.clear();

    DestroyWindow(events.window);
    SetEvent(done);
    watchdog.join();
    std::printf("%s\n", failures == 0 ? "uia_teardown_test: all checks hold" : "uia_teardown_test: FAILED");
    return failures == 0 ? 0 : 1;
}
