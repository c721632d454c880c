/*
 * Presents the tree to UI Automation as COM elements. An element stores only a key and the shared
 * window state, not a node: queries about a control take the hub's latest snapshot and look the
 * control up again, so an element held for many frames answers from the current one. Focus and
 * press requests travel the other way, through UiaWindow::post() to the hub's queue, and are
 * carried out later by the window thread. end() closes that path and makes the elements answer
 * that they are gone.
 */
#include "access/uia/uia_element.hpp"

#include <uiautomationclient.h>

#include <string>

namespace orvel::access {

namespace {

constexpr int UIA_APPEND_RUNTIME_ID = 3;
constexpr long BUTTON = 50000, EDIT = 50004, HYPERLINK = 50005, IMAGE = 50006, STATUS_BAR = 50017, TAB_ITEM = 50019,
               TEXT = 50020, CUSTOM = 50025, WINDOW = 50032, PANE = 50033;
constexpr int LIVE_SETTING_POLITE = 1;
constexpr int UIA_HEADING_LEVEL_PROPERTY = 30173;
constexpr int UIA_HEADING_LEVEL2 = 80052;

// Dialogs share the window type and headings share the text type. GetPropertyValue() sets headings
// apart with a localized type name and a heading level.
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

// The string belongs to whoever receives the VARIANT, who frees it with VariantClear.
HRESULT bstr(VARIANT* out, const std::string& s) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(wide(s).c_str());
    return S_OK;
}
HRESULT i4(VARIANT* out, long v) {
    out->vt = VT_I4;
    out->lVal = v;
    return S_OK;
}
HRESULT boolean(VARIANT* out, bool v) {
    out->vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the bool can't simply be assigned.
    out->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// COM interfaces have no virtual destructors; elements are deleted only by their own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The window's element (root) is also the fragment root. Every method but IUnknown's answers
// "not available" once the window is going: UI Automation keeps elements past the window and calls
// them from its own threads, and a reader must learn they are gone instead of being served the
// last tree.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot,
                      public IInvokeProvider {
public:
    // The count starts at 1, so a new element already carries the reference its receiver must
    // release. Adding another before handing it out would leak it.
    Element(std::shared_ptr<UiaWindow> window, std::uint32_t key, bool root)
        : window_(std::move(window)), key_(key), root_(root) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown is inherited through four interfaces. COM compares identity by the IUnknown
        // pointer, so that request must give the same base every time.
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
        // The count is kept in a local because refs_ no longer exists once the element has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        if (!out) return E_POINTER;
        *out = ProviderOptions_ServerSideProvider;
        return window_->alive() ? S_OK : ELEMENT_NOT_AVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        // A null result with S_OK says that the pattern is not supported, which differs from the
        // element being gone. The cast picks one of the four IUnknown bases, as a plain conversion
        // would be ambiguous; the caller then queries for the pattern's interface.
        if (pattern == UIA_InvokePatternId && found.node->actionable()) {
            *out = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (!out) return E_POINTER;
        // Leaves the result VT_EMPTY. Cases below that return S_OK without setting it tell UI
        // Automation that the provider has no value of its own to give.
        VariantInit(out);
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        const Node& node = *found.node;
        switch (property) {
            case UIA_NamePropertyId: return bstr(out, node.name);
            case UIA_ControlTypePropertyId: return i4(out, control_type(node.role));
            case UIA_LocalizedControlTypePropertyId:
                if (node.role == Role::Heading) return bstr(out, "标题");
                return S_OK;
            case UIA_IsEnabledPropertyId: return boolean(out, !node.has(Disabled));
            case UIA_HasKeyboardFocusPropertyId: return boolean(out, node.has(Focused));
            case UIA_IsKeyboardFocusablePropertyId: return boolean(out, node.has(Focusable));
            case UIA_IsPasswordPropertyId: return boolean(out, node.role == Role::PasswordField);
            case UIA_IsOffscreenPropertyId: return boolean(out, !node.has(Showing));
            case UIA_IsInvokePatternAvailablePropertyId: return boolean(out, node.actionable());
            case UIA_FrameworkIdPropertyId: return bstr(out, "Orvel");
            // The key stays the same from frame to frame, so it can serve as an identifier: key 42
            // becomes "42".
            case UIA_AutomationIdPropertyId: return bstr(out, std::to_string(node.key));
            case UIA_LiveSettingPropertyId:
                if (node.role == Role::Status) return i4(out, LIVE_SETTING_POLITE);
                return S_OK;
            case UIA_HEADING_LEVEL_PROPERTY:
                if (node.role == Role::Heading) return i4(out, UIA_HEADING_LEVEL2);
                return S_OK;
            case UIA_ValueValuePropertyId:
                // Password fields are left out here, so a reader gets no value for them.
                if (node.role == Role::TextField) return bstr(out, node.value);
                return S_OK;
            default: return S_OK;
        }
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!window_->alive()) return ELEMENT_NOT_AVAILABLE;
        // Only the root stands for the native window, so only it has a host provider; other
        // elements leave the result null.
        if (root_ && window_->api.host_provider) return window_->api.host_provider(window_->window, out);
        return S_OK;
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        const Tree& tree = *found.tree;
        const Node& node = *found.node;
        const int self = tree.index_of(&node);
        // Stays -1 when there is nothing in that direction, which ends as a null result with S_OK.
        int target = -1;
        if (direction == NavigateDirection_Parent) {
            target = node.parent;  // the window's parent is the host's business
        } else if (direction == NavigateDirection_FirstChild || direction == NavigateDirection_LastChild) {
            if (!node.children.empty())
                target = direction == NavigateDirection_FirstChild ? node.children.front() : node.children.back();
        } else if (node.parent >= 0) {
            // Siblings are found through the parent's list, since a node doesn't store its own
            // position. With children {1, 4, 5} and self 4, next gives 5 and previous gives 1;
            // from 5, next leaves the target at -1.
            const auto& siblings = tree.nodes[static_cast<std::size_t>(node.parent)].children;
            for (std::size_t i = 0; i < siblings.size(); ++i) {
                if (siblings[i] != self) continue;
                if (direction == NavigateDirection_NextSibling && i + 1 < siblings.size()) target = siblings[i + 1];
                if (direction == NavigateDirection_PreviousSibling && i > 0) target = siblings[i - 1];
            }
        }
        if (target >= 0) *out = element(tree.nodes[static_cast<std::size_t>(target)]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!find().node) return ELEMENT_NOT_AVAILABLE;
        if (root_) return S_OK;  // the window's comes from its host
        // The prefix asks UI Automation to put the host window's own ID in front, so the key need
        // only be unique within this window. A key above INT_MAX turns negative but keeps its
        // bits, so distinct keys stay distinct.
        int id[2] = {UIA_APPEND_RUNTIME_ID, static_cast<int>(key_)};
        *out = SafeArrayCreateVector(VT_I4, 0, 2);
        if (!*out) return E_OUTOFMEMORY;
        for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(*out, &i, &id[i]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        if (!out) return E_POINTER;
        *out = UiaRect{};
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        const Rect& r = found.node->rect;
        // The root leaves an empty rectangle, because its bounds come from the host window.
        if (!root_) *out = UiaRect{r.x, r.y, r.width, r.height};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return window_->alive() ? S_OK : ELEMENT_NOT_AVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        // S_OK means the request was queued, not that the focus has moved. A control that can't
        // take the focus also gets S_OK, with nothing posted.
        if (found.node->has(Focusable) && !window_->post({Action::Kind::Focus, key_})) return ELEMENT_NOT_AVAILABLE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const Found found = find();
        // Tests the window and not the node: a control that is no longer drawn still has a root to
        // report. The tree can be used here because find() fills it even when it finds no node.
        if (!window_->alive()) return ELEMENT_NOT_AVAILABLE;
        // With an empty tree this element's own key stands in. find() ignores the key of a root
        // element, so lookups still work.
        const std::uint32_t key = found.tree->nodes.empty() ? key_ : found.tree->root().key;
        *out = new Element(window_, key, true);
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        const Node* hit = nullptr;
        // Right and bottom edges are excluded, so adjoining controls don't both claim a point:
        // with x 10 and width 20, 29 is inside and 30 is not. The window node is skipped, so a
        // point on it alone gives null.
        for (const Node& n : found.tree->nodes)  // the last one containing it is the deepest
            if (n.parent >= 0 && x >= n.rect.x && y >= n.rect.y && x < n.rect.x + n.rect.width && y < n.rect.y + n.rect.height)
                hit = &n;
        if (hit) *out = element(*hit);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const Found found = find();
        if (!found.node) return ELEMENT_NOT_AVAILABLE;
        // With no focused node the result stays null, still with S_OK.
        if (const Node* focused = found.tree->focused()) *out = element(*focused);
        return S_OK;
    }

    // IInvokeProvider
    HRESULT STDMETHODCALLTYPE Invoke() override {
        const Found found = find();
        if (!found.node || !found.node->actionable()) return ELEMENT_NOT_AVAILABLE;
        if (found.node->has(Disabled)) return ELEMENT_NOT_ENABLED;
        // Returns as soon as the press is queued, so the caller doesn't wait for the frame that
        // carries it out. The second "not available" covers a window that ended after find()
        // looked.
        return window_->post({Action::Kind::Press, key_}) ? S_OK : ELEMENT_NOT_AVAILABLE;
    }

private:
    // The current tree and this element's control in it; no node once the window is going or the
    // control is no longer drawn. The window's element is whatever the tree's root is.
    struct Found {
        // Holds the snapshot so that node, which points into it, stays valid when the window
        // thread publishes a newer tree. Keep the whole Found for as long as the node is used.
        std::shared_ptr<const Tree> tree;
        const Node* node = nullptr;
    };
    Found find() const {
        Found found{window_->hub->snapshot()};
        if (!window_->alive()) return found;
        // The root is taken by position and not by key; before the first tree is published there
        // are no nodes, and so no root node either.
        if (root_)
            found.node = found.tree->nodes.empty() ? nullptr : &found.tree->root();
        else
            found.node = found.tree->by_key(key_);
        return found;
    }
    // Each call makes a new object, so two elements for one control differ as pointers; the
    // runtime ID is what shows they are the same. Only the window node has a negative parent,
    // which makes its element the root.
    Element* element(const Node& node) const { return new Element(window_, node.key, node.parent < 0); }

    // Shared ownership keeps this state, and the hub behind it, usable for elements released long
    // after the window has closed.
    std::shared_ptr<UiaWindow> window_;
    std::uint32_t key_;
    bool root_;
    // Atomic because UI Automation adds and drops references from its own threads.
    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

}  // namespace

std::wstring wide(const std::string& s) {
    // MultiByteToWideChar treats a zero length as an error, so an empty string is answered here.
    if (s.empty()) return {};
    // The first call only measures and the second converts. Because the length is passed, the
    // count has no terminator in it: the six UTF-8 bytes of "标题" give n = 2.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

void UiaWindow::end() {
    // Waits for a post() already under way. Once this returns, no element can put another action
    // into the hub.
    std::lock_guard lock(posting_);
    alive_ = false;
}

bool UiaWindow::post(Action action) {
    // The check and the post share one lock; otherwise the window could end between them and the
    // action would arrive after end() had returned.
    std::lock_guard lock(posting_);
    if (!alive_) return false;
    hub->post(action);
    return true;
}

// The caller receives the element's first reference and must release it.
IRawElementProviderSimple* make_uia_element(std::shared_ptr<UiaWindow> window, std::uint32_t key, bool root) {
    return static_cast<IRawElementProviderSimple*>(new Element(std::move(window), key, root));
}

}  // namespace orvel::access
