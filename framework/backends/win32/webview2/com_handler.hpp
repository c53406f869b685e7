#pragma once
// A COM object for one of the engine's handler interfaces (a single Invoke), calling a C++
// function. The engine holds it by reference count; it lives until the last Release.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "webview2_uuids.h"

namespace dravlen::fw::win32 {

// COM interfaces have no virtual destructor by design: objects end in their own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    using Function = std::function<HRESULT(Args...)>;

    class Handler final : public Interface {
    public:
        explicit Handler(Function fn) : fn_(std::move(fn)) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
            if (out == nullptr) return E_POINTER;
            if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
                *out = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
        ULONG STDMETHODCALLTYPE Release() override {
            ULONG left = --refs_;
            if (left == 0) delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

    private:
        ~Handler() = default;
        std::atomic<ULONG> refs_{1};
        Function fn_;
    };
};

#pragma GCC diagnostic pop

// A new handler holding one reference, which the caller hands on (Attach) or releases.
template <class Interface, class Fn>
Interface* make_handler(Fn fn) {
    using Traits = InvokeOf<decltype(&Interface::Invoke)>;
    return new typename Traits::Handler(typename Traits::Function(std::move(fn)));
}

// UTF-8 <-> UTF-16 for the engine's strings; invalid input becomes U+FFFD, never an error.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
// Takes an engine-allocated string (CoTaskMemAlloc) and frees it.
std::string take_string(LPWSTR text);

}  // namespace dravlen::fw::win32
