#include "access/uia/uia_api.hpp"

namespace orvel::access {

namespace {

template <typename F>
void load(HMODULE dll, F& f, const char* name) {
    // F is deduced from the slot, so the slot's declaration alone fixes the signature; the step
    // through void* avoids a warning about mismatched function types.
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace

UiaApi load_uia_api() {
    UiaApi api;
    HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
    if (!dll) return api;
    // Pinned, so no FreeLibrary anywhere in the process (another component's included) unloads it.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"uiautomationcore.dll", &pinned);
    load(dll, api.return_provider, "UiaReturnRawElementProvider");
    load(dll, api.host_provider, "UiaHostProviderFromHwnd");
    load(dll, api.raise_event, "UiaRaiseAutomationEvent");
    load(dll, api.clients_listening, "UiaClientsAreListening");
    load(dll, api.raise_notification, "UiaRaiseNotificationEvent");
    return api;
}

void keep_multithreaded_apartment() {
    HMODULE ole = GetModuleHandleW(L"ole32.dll");
    if (!ole) ole = LoadLibraryW(L"ole32.dll");
    HRESULT(WINAPI * increment)(void**) = nullptr;
    if (ole) load(ole, increment, "CoIncrementMTAUsage");
    // The cookie is never handed back: the apartment is kept until the process ends.
    void* cookie = nullptr;
    if (increment) increment(&cookie);
}

}  // namespace orvel::access
