#include "access/uia/uia_provider.hpp"

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The Invoke pattern's interface, missing from MinGW-w64 10's uiautomationcore.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IInvokeProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
#pragma GCC diagnostic pop
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)

namespace orvel::access {

namespace {

// Not in MinGW-w64 10's headers (and its uiautomationcoreapi.h does not compile as C++).
constexpr int UIA_ROOT_OBJECT_ID = -25;
constexpr HRESULT ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);
constexpr HRESULT ELEMENT_NOT_ENABLED = static_cast<HRESULT>(0x80040200);
constexpr int UIA_APPEND_RUNTIME_ID = 3;
constexpr EVENTID FOCUS_CHANGED_EVENT = 20005;
constexpr EVENTID LIVE_REGION_CHANGED_EVENT = 20024;
constexpr long BUTTON = 50000, EDIT = 50004, HYPERLINK = 50005, IMAGE = 50006, STATUS_BAR = 50017, TAB_ITEM = 50019,
               TEXT = 50020, CUSTOM = 50025, WINDOW = 50032, PANE = 50033;
constexpr int LIVE_SETTING_POLITE = 1;
constexpr int NOTIFICATION_KIND_OTHER = 4;
constexpr int NOTIFICATION_PROCESSING_MOST_RECENT = 2;
constexpr int UIA_HEADING_LEVEL_PROPERTY = 30173;
constexpr int UIA_HEADING_LEVEL2 = 80052;

// uiautomationcore.dll, loaded by name: MinGW has no import library for it, and notifications
// came with Windows 10 1709.
struct Api {
    HMODULE dll = nullptr;
    LRESULT(WINAPI* return_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_provider)(HWND, IRawElementProviderSimple**) = nullptr;
    HRESULT(WINAPI* raise_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
    BOOL(WINAPI* clients_listening)() = nullptr;
    HRESULT(WINAPI* raise_notification)(IRawElementProviderSimple*, int, int, BSTR, BSTR) = nullptr;

    template <typename F>
    void load(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }
    Api() {
        dll = LoadLibraryW(L"uiautomationcore.dll");
        if (!dll) return;
        load(return_provider, "UiaReturnRawElementProvider");
        load(host_provider, "UiaHostProviderFromHwnd");
        load(raise_event, "UiaRaiseAutomationEvent");
        load(clients_listening, "UiaClientsAreListening");
        load(raise_notification, "UiaRaiseNotificationEvent");
    }
    ~Api() {
        if (dll) FreeLibrary(dll);
    }
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
};

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

long control_type(Role role) {
    switch (role) {
        case Role::Window: return WINDOW;
        case Role::Panel: return PANE;
        case Role::Dialog: return WINDOW;
        case Role::Button: return BUTTON;
        case Role::Link: return HYPERLINK;
        case Role::Tab: return TAB_ITEM;
        case Role::TextField:
        case Role::PasswordField: return EDIT;
        case Role::Image: return IMAGE;
        case Role::Heading:
        case Role::Text: return TEXT;
        case Role::Status: return STATUS_BAR;
    }
    return CUSTOM;
}

}  // namespace

// What every element and the window procedure share; outlives the provider while a reader holds
// an element.
struct UiaProvider::Shared {
    Api api;
    std::shared_ptr<Hub> hub;
    HWND window = nullptr;
    WNDPROC previous = nullptr;
    std::atomic<bool> alive{true};

    // Events, raised from the event thread.
    std::mutex mutex;
    std::condition_variable wake;
    bool news = false;
    bool stop = false;
    std::thread events;
};

namespace {

using Shared = UiaProvider::Shared;

// COM interfaces have no virtual destructors; elements are deleted only by their own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// One element of the tree, found again by its key in whatever snapshot is current. The window's
// element (key of the root node) is also the fragment root.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot,
                      public IInvokeProvider {
public:
    Element(std::shared_ptr<Shared> shared, std::uint32_t key, bool root)
        : shared_(std::move(shared)), key_(key), root_(root) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple))
            *out = static_cast<IRawElementProviderSimple*>(this);
        else if (riid == __uuidof(IRawElementProviderFragment))
            *out = static_cast<IRawElementProviderFragment*>(this);
        else if (riid == __uuidof(IRawElementProviderFragmentRoot) && root_)
            *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        else if (riid == __uuidof(IInvokeProvider))
            *out = static_cast<IInvokeProvider*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        *out = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        *out = nullptr;
        const auto tree = shared_->hub->snapshot();
        const Node* node = tree->by_key(key_);
        if (pattern == UIA_InvokePatternId && node && node->actionable()) {
            *out = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        VariantInit(out);
        const auto tree = shared_->hub->snapshot();
        const Node* node = tree->by_key(key_);
        if (!alive() || !node) return ELEMENT_NOT_AVAILABLE;
        switch (property) {
            case UIA_NamePropertyId: return bstr(out, node->name);
            case UIA_ControlTypePropertyId: return i4(out, control_type(node->role));
            case UIA_LocalizedControlTypePropertyId:
                if (node->role == Role::Heading) return bstr(out, "标题");
                return S_OK;
            case UIA_IsEnabledPropertyId: return boolean(out, !node->has(Disabled));
            case UIA_HasKeyboardFocusPropertyId: return boolean(out, node->has(Focused));
            case UIA_IsKeyboardFocusablePropertyId: return boolean(out, node->has(Focusable));
            case UIA_IsPasswordPropertyId: return boolean(out, node->role == Role::PasswordField);
            case UIA_IsOffscreenPropertyId: return boolean(out, !node->has(Showing));
            case UIA_IsInvokePatternAvailablePropertyId: return boolean(out, node->actionable());
            case UIA_FrameworkIdPropertyId: return bstr(out, "Orvel");
            case UIA_AutomationIdPropertyId: return bstr(out, std::to_string(node->key));
            case UIA_LiveSettingPropertyId:
                if (node->role == Role::Status) return i4(out, LIVE_SETTING_POLITE);
                return S_OK;
            case UIA_HEADING_LEVEL_PROPERTY:
                if (node->role == Role::Heading) return i4(out, UIA_HEADING_LEVEL2);
                return S_OK;
            case UIA_ValueValuePropertyId:
                if (node->role == Role::TextField) return bstr(out, node->value);
                return S_OK;
            default: return S_OK;
        }
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        *out = nullptr;
        if (root_ && shared_->api.host_provider) return shared_->api.host_provider(shared_->window, out);
        return S_OK;
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
        *out = nullptr;
        const auto tree = shared_->hub->snapshot();
        const Node* node = tree->by_key(key_);
        if (!node) return S_OK;
        const int self = tree->index_of(node);
        int target = -1;
        if (direction == NavigateDirection_Parent) {
            target = node->parent;  // the window's parent is the host's business
        } else if (direction == NavigateDirection_FirstChild || direction == NavigateDirection_LastChild) {
            if (!node->children.empty())
                target = direction == NavigateDirection_FirstChild ? node->children.front() : node->children.back();
        } else if (node->parent >= 0) {
            const auto& siblings = tree->nodes[static_cast<std::size_t>(node->parent)].children;
            for (std::size_t i = 0; i < siblings.size(); ++i) {
                if (siblings[i] != self) continue;
                if (direction == NavigateDirection_NextSibling && i + 1 < siblings.size()) target = siblings[i + 1];
                if (direction == NavigateDirection_PreviousSibling && i > 0) target = siblings[i - 1];
            }
        }
        if (target >= 0) *out = element(tree->nodes[static_cast<std::size_t>(target)]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        *out = nullptr;
        if (root_) return S_OK;  // the window's comes from its host
        int id[2] = {UIA_APPEND_RUNTIME_ID, static_cast<int>(key_)};
        *out = SafeArrayCreateVector(VT_I4, 0, 2);
        if (!*out) return E_OUTOFMEMORY;
        for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(*out, &i, &id[i]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        *out = UiaRect{};
        const auto tree = shared_->hub->snapshot();
        const Node* node = tree->by_key(key_);
        if (node && !root_) *out = UiaRect{node->rect.x, node->rect.y, node->rect.width, node->rect.height};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        const auto tree = shared_->hub->snapshot();
        const Node* node = tree->by_key(key_);
        if (node && node->has(Focusable)) shared_->hub->post({Action::Kind::Focus, key_});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        auto* root = new Element(shared_, 0, true);
        const auto tree = shared_->hub->snapshot();
        if (!tree->nodes.empty()) root->key_ = tree->root().key;
        *out = root;
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
        *out = nullptr;
        const auto tree = shared_->hub->snapshot();
        const Node* hit = nullptr;
        for (const Node& n : tree->nodes)  // the last one containing it is the deepest
            if (n.parent >= 0 && x >= n.rect.x && y >= n.rect.y && x < n.rect.x + n.rect.width && y < n.rect.y + n.rect.height)
                hit = &n;
        if (hit) *out = element(*hit);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        *out = nullptr;
        const auto tree = shared_->hub->snapshot();
        if (const Node* focused = tree->focused()) *out = element(*focused);
        return S_OK;
    }

    // IInvokeProvider
    HRESULT STDMETHODCALLTYPE Invoke() override {
        const auto tree = shared_->hub->snapshot();
        const Node* node = tree->by_key(key_);
        if (!node || !node->actionable()) return ELEMENT_NOT_AVAILABLE;
        if (node->has(Disabled)) return ELEMENT_NOT_ENABLED;
        shared_->hub->post({Action::Kind::Press, key_});
        return S_OK;
    }

    static Element* element(std::shared_ptr<Shared> shared, const Node& node) {
        return new Element(std::move(shared), node.key, node.parent < 0);
    }

private:
    Element* element(const Node& node) const { return element(shared_, node); }
    bool alive() const { return shared_->alive.load(); }
    static HRESULT bstr(VARIANT* out, const std::string& s) {
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocString(wide(s).c_str());
        return S_OK;
    }
    static HRESULT i4(VARIANT* out, long v) {
        out->vt = VT_I4;
        out->lVal = v;
        return S_OK;
    }
    static HRESULT boolean(VARIANT* out, bool v) {
        out->vt = VT_BOOL;
        out->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    std::shared_ptr<Shared> shared_;
    std::uint32_t key_;
    bool root_;
    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

// The window procedure's way to its provider: one window, one provider.
std::shared_ptr<Shared>* g_window_provider = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Shared& shared = **g_window_provider;
    if (msg == WM_GETOBJECT && static_cast<long>(lp) == UIA_ROOT_OBJECT_ID && shared.api.return_provider) {
        const auto tree = shared.hub->snapshot();
        Element* root = new Element(*g_window_provider, tree->nodes.empty() ? 1 : tree->root().key, true);
        const LRESULT result = shared.api.return_provider(hwnd, wp, lp, root);
        root->Release();
        return result;
    }
    return CallWindowProcW(shared.previous, hwnd, msg, wp, lp);
}

// Focus moves and polite announcements, told to whoever listens.
void raise_events(const std::shared_ptr<Shared>& shared) {
    Api& api = shared->api;
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->news || shared->stop; });
            if (shared->stop) return;
            shared->news = false;
        }
        const auto said = shared->hub->take_announcements();
        if (!api.raise_event || !api.clients_listening || !api.clients_listening()) continue;
        const auto tree = shared->hub->snapshot();
        for (const Announcement& a : said) {
            if (a.kind == Announcement::Kind::Focus) {
                if (const Node* node = tree->by_key(a.key)) {
                    Element* e = Element::element(shared, *node);
                    api.raise_event(e, FOCUS_CHANGED_EVENT);
                    e->Release();
                }
                continue;
            }
            const Node* status = nullptr;
            for (const Node& n : tree->nodes)
                if (n.role == Role::Status) status = &n;
            const Node& source = status ? *status : tree->root();
            Element* e = Element::element(shared, source);
            if (api.raise_notification) {
                BSTR text = SysAllocString(wide(a.text).c_str());
                BSTR id = SysAllocString(L"orvel-status");
                api.raise_notification(e, NOTIFICATION_KIND_OTHER, NOTIFICATION_PROCESSING_MOST_RECENT, text, id);
                SysFreeString(text);
                SysFreeString(id);
            } else if (status) {
                api.raise_event(e, LIVE_REGION_CHANGED_EVENT);
            }
            e->Release();
        }
    }
}

}  // namespace

UiaProvider::UiaProvider(std::shared_ptr<Hub> hub, HWND window) : shared_(std::make_shared<Shared>()) {
    shared_->hub = std::move(hub);
    shared_->window = window;
    g_window_provider = &shared_;
    shared_->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc)));
    shared_->events = std::thread(raise_events, shared_);
    Shared* s = shared_.get();
    shared_->hub->set_listener([s] {
        {
            std::lock_guard lock(s->mutex);
            s->news = true;
        }
        s->wake.notify_one();
    });
}

UiaProvider::~UiaProvider() {
    shared_->hub->set_listener({});
    SetWindowLongPtrW(shared_->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(shared_->previous));
    g_window_provider = nullptr;
    // Elements readers still hold answer "not available" from now on.
    shared_->alive = false;
    if (shared_->api.return_provider) shared_->api.return_provider(shared_->window, 0, 0, nullptr);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
    shared_->events.join();
}

}  // namespace orvel::access
