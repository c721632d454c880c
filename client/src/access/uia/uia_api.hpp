// What the provider needs of uiautomationcore.dll, and the names MinGW-w64 10 does not declare.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>

// The Invoke pattern's interface, missing from MinGW-w64 10's uiautomationcore.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IInvokeProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
#pragma GCC diagnostic pop
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)

namespace orvel::access {

// MinGW-w64 10's uiautomationcoreapi.h has these but does not compile as C++.
constexpr int UIA_ROOT_OBJECT_ID = -25;
constexpr HRESULT ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);
constexpr HRESULT ELEMENT_NOT_ENABLED = static_cast<HRESULT>(0x80040200);
constexpr EVENTID FOCUS_CHANGED_EVENT = 20005;
constexpr EVENTID LIVE_REGION_CHANGED_EVENT = 20024;

// The library's functions, by name: MinGW has no import library for it, and notifications came with
// Windows 10 1709 (null where missing). Tests put functions of their own in the event slots.
struct UiaApi {
    LRESULT(WINAPI* return_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_provider)(HWND, IRawElementProviderSimple**) = nullptr;
    HRESULT(WINAPI* raise_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
    BOOL(WINAPI* clients_listening)() = nullptr;
    HRESULT(WINAPI* raise_notification)(IRawElementProviderSimple*, int, int, BSTR, BSTR) = nullptr;
};

// Loads uiautomationcore.dll for the rest of the process: it is never freed, because UI Automation
// releases the elements it was handed on threads of its own, after the window is gone, and a
// release may still be running in the library's code when the last reference drops.
UiaApi load_uia_api();

// Keeps the process's multithreaded apartment, in which UI Automation answers other processes'
// calls, for the rest of the process (Windows 8 and later; nothing where the call is missing).
// Nothing else of the program stays in it: under Wine it was then taken down whenever a reader let
// go of the last element it held, and when a reader's call was being answered at that moment, the
// apartment went down inside that call, whose thread then waited for the call to end
// (RpcServerUnregisterIf waiting for calls to complete), for ever; the reader waited with it.
void keep_multithreaded_apartment();

}  // namespace orvel::access
