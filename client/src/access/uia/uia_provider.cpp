#include "access/uia/uia_provider.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/uia/uia_element.hpp"

namespace orvel::access {

namespace {

constexpr int NOTIFICATION_KIND_OTHER = 4;
constexpr int NOTIFICATION_PROCESSING_MOST_RECENT = 2;
constexpr const wchar_t* PROVIDER_PROPERTY = L"Orvel.UiaProvider";
// How long closing waits for an event being raised; a reader that does not answer within it
// must not keep the window from closing.
constexpr DWORD EVENTS_END_WAIT_MS = 1500;

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

}  // namespace

// What the window procedure and the event thread share with the provider.
struct UiaProvider::Shared {
    std::shared_ptr<UiaWindow> window = std::make_shared<UiaWindow>();
    WNDPROC previous = nullptr;

    // Events, raised from the event thread; `ended` is set as it returns, so the window thread can
    // wait for it while still answering messages sent to the window.
    std::mutex mutex;
    std::condition_variable wake;
    bool news = false;
    bool stop = false;
    Handle ended{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread events;
};

namespace {

using Shared = UiaProvider::Shared;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* shared = static_cast<Shared*>(GetPropW(hwnd, PROVIDER_PROPERTY));
    if (!shared) return DefWindowProcW(hwnd, msg, wp, lp);
    const UiaWindow& window = *shared->window;
    if (msg == WM_GETOBJECT && static_cast<long>(lp) == UIA_ROOT_OBJECT_ID && window.api.return_provider &&
        window.alive()) {
        IRawElementProviderSimple* root = make_uia_element(shared->window, 0, true);
        const LRESULT result = window.api.return_provider(hwnd, wp, lp, root);
        root->Release();
        return result;
    }
    return CallWindowProcW(shared->previous, hwnd, msg, wp, lp);
}

// Focus moves and polite announcements, told to whoever listens, until the window is going.
void raise(const std::shared_ptr<UiaWindow>& shared_window, const std::vector<Announcement>& said) {
    const UiaWindow& window = *shared_window;
    const UiaApi& api = window.api;
    if (!api.raise_event || !api.clients_listening || !api.clients_listening()) return;
    const auto tree = window.hub->snapshot();
    for (const Announcement& a : said) {
        if (!window.alive()) return;
        if (a.kind == Announcement::Kind::Focus) {
            if (const Node* node = tree->by_key(a.key)) {
                IRawElementProviderSimple* e = make_uia_element(shared_window, node->key, node->parent < 0);
                api.raise_event(e, FOCUS_CHANGED_EVENT);
                e->Release();
            }
            continue;
        }
        const Node* status = nullptr;
        for (const Node& n : tree->nodes)
            if (n.role == Role::Status) status = &n;
        if (!status && tree->nodes.empty()) continue;
        const Node& source = status ? *status : tree->root();
        IRawElementProviderSimple* e = make_uia_element(shared_window, source.key, source.parent < 0);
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

void raise_events(const std::shared_ptr<Shared>& shared) {
    struct Ended {
        HANDLE event;
        ~Ended() { SetEvent(event); }
    } ended{shared->ended.get()};
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->news || shared->stop; });
            if (shared->stop) return;
            shared->news = false;
        }
        raise(shared->window, shared->window->hub->take_announcements());
    }
}

// Waits for `event` while answering the messages other threads send to this thread's windows: UI
// Automation, raising an event, may ask the window for its host provider, and a window thread
// that merely blocked would then wait for ever. Posted messages (input) stay queued. False on
// timeout.
bool wait_answering_sent_messages(HANDLE event, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, left, QS_SENDMESSAGE, 0);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_OBJECT_0 + 1) return false;
    }
}

}  // namespace

UiaProvider::UiaProvider(std::shared_ptr<Hub> hub, HWND window, UiaApi api) : shared_(std::make_shared<Shared>()) {
    keep_multithreaded_apartment();  // before any element is handed out
    shared_->window->api = api;
    shared_->window->hub = std::move(hub);
    shared_->window->window = window;
    SetPropW(window, PROVIDER_PROPERTY, shared_.get());
    shared_->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc)));
    shared_->events = std::thread(raise_events, shared_);
    Shared* s = shared_.get();
    shared_->window->hub->set_listener([s] {
        {
            std::lock_guard lock(s->mutex);
            s->news = true;
        }
        s->wake.notify_one();
    });
}

UiaProvider::~UiaProvider() {
    UiaWindow& window = *shared_->window;
    // Elements readers still hold answer "not available" from now on, and no event starts.
    window.end();
    window.hub->set_listener({});
    SetWindowLongPtrW(window.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(shared_->previous));
    RemovePropW(window.window, PROVIDER_PROPERTY);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
    // An event already being raised may need this thread to answer; one that never returns (a
    // reader hung) is left to the process's end rather than holding the window open.
    if (wait_answering_sent_messages(shared_->ended.get(), EVENTS_END_WAIT_MS))
        shared_->events.join();
    else
        shared_->events.detach();
    if (window.api.return_provider) window.api.return_provider(window.window, 0, 0, nullptr);
}

IRawElementProviderSimple* UiaProvider::root() const { return make_uia_element(shared_->window, 0, true); }

}  // namespace orvel::access
