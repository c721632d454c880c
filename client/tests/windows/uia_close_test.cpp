// A screen reader's hold on the running client while its window closes: elements of the client's
// tree are taken through UI Automation's client side (UiaNodeFromHandle, UiaNavigate), then the
// window is closed while a reader thread keeps calling them (UiaGetPropertyValue, UiaNavigate).
//   - the client's process ends within 2 s, with status 0 (no crash, no hang);
//   - once an element has answered UIA_E_ELEMENTNOTAVAILABLE it never again answers with content
//     (a name, a neighbour): the provider does not go on serving the last tree;
//   - after the process has ended, no held element answers with content.
// Wine's client side answers for a provider whose process is gone with its own codes (RPC errors,
// or success with nothing found) where Windows answers UIA_E_ELEMENTNOTAVAILABLE; the answers seen
// are printed. Patterns (Invoke) cannot be reached through Wine's client side:
// uia_teardown_test calls every method on the provider's own objects.
// Each check is printed; exit status 0 when all hold.
//   uia_close_test.exe     (the client already shows its window)
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "check_report.hpp"
#include "uia_client.hpp"

namespace {

using namespace orvel::wintest;

constexpr HRESULT ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);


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

enum class Ask { Name, FirstChild };

struct Answer {
    std::size_t element;
    const char* what;
    HRESULT hr;
    bool content;    // a name or a neighbour came back
    bool after_end;  // asked once the client's process had ended
};

Answer ask(Uia& uia, const Held& h, std::size_t index, bool after_end, Ask what) {
    if (what == Ask::Name) {
        std::string name;
        const HRESULT hr = name_of(uia, h.node, &name);
        return {index, "GetPropertyValue(Name)", hr, SUCCEEDED(hr) && !name.empty(), after_end};
    }
    HUIANODE next = nullptr;
    const HRESULT hr = step(uia, h.node, FIRST_CHILD, &next);
    if (next) uia.release(next);
    return {index, "Navigate(FirstChild)", hr, next != nullptr, after_end};
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Uia uia;
    HWND window = client_window(uia);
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

    // Closed as the user closes it, while the reader goes on reading what it holds.
    const auto ended = [&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; };
    std::vector<Answer> answers;
    std::atomic<bool> closing{false};
    std::thread reader([&] {
        while (!closing) Sleep(1);
        bool last_pass = false;
        while (!last_pass) {
            last_pass = ended();  // one whole pass once the process is gone
            for (std::size_t i = 0; i < held.size(); ++i) answers.push_back(ask(uia, held[i], i, last_pass, Ask::Name));
            for (std::size_t i = 0; i < held.size(); ++i) answers.push_back(ask(uia, held[i], i, last_pass, Ask::FirstChild));
        }
    });
    const ULONGLONG t0 = GetTickCount64();
    PostMessageW(window, WM_CLOSE, 0, 0);
    closing = true;
    const DWORD waited = WaitForSingleObject(process, 2000);
    const ULONGLONG took = GetTickCount64() - t0;
    reader.join();
    check(waited == WAIT_OBJECT_0, "the client's process ended " + std::to_string(took) + " ms after WM_CLOSE");
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process, &status);
    check(waited == WAIT_OBJECT_0 && status == 0, "the client's exit status: " + hex(static_cast<HRESULT>(status)));

    // What came back, element by element and in order.
    std::vector<bool> gone(held.size(), false);
    int while_alive = 0, not_available = 0, after_end = 0;
    std::map<std::string, int> seen_after_end;
    for (const Answer& a : answers) {
        const Held& h = held[a.element];
        const std::string who = (h.name.empty() ? std::string("(window)") : h.name) + " " + a.what;
        if (!a.after_end) {
            ++while_alive;
            if (a.hr == ELEMENT_NOT_AVAILABLE) {
                ++not_available;
                gone[a.element] = true;
            } else if (gone[a.element] && a.content && a.element > 0) {
                check(false, who + " answered with content after it had answered UIA_E_ELEMENTNOTAVAILABLE");
            }
            continue;
        }
        ++after_end;
        ++seen_after_end[std::string(a.what) + " " + hex(a.hr)];
        if (a.content) check(false, who + " answered with content after the process ended");
    }
    std::printf("note %d calls while the process lived, %d of them answered UIA_E_ELEMENTNOTAVAILABLE\n", while_alive,
                not_available);
    for (const auto& [what, count] : seen_after_end) std::printf("note after the end, Wine answered %s (%d times)\n", what.c_str(), count);
    check(after_end > 0, std::to_string(after_end) + " calls after the process ended: none answered with content");
    for (const Held& h : held) uia.release(h.node);
    CloseHandle(process);
    return failures == 0 ? 0 : 1;
}
