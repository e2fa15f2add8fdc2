// Small COM helpers for the WebView2 host: owned strings, interface queries through our own IIDs,
// and event handlers made from lambdas (mingw-w64 has WRL's ComPtr but not its implements.h).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <wrl/client.h>

#include "core/error.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {

using Microsoft::WRL::ComPtr;

inline std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Takes over a string the callee allocated with CoTaskMemAlloc.
inline std::wstring takeString(LPWSTR text) {
    std::wstring out = text != nullptr ? text : L"";
    CoTaskMemFree(text);
    return out;
}

// The URI of a request or event (anything with get_Uri), in UTF-8; empty when it has none.
template <class T>
std::string uriOf(T* object) {
    LPWSTR uri = nullptr;
    if (FAILED(object->get_Uri(&uri))) return {};
    return narrow(takeString(uri));
}

// A CoTaskMemAlloc copy for a caller that frees it, as COM out-strings require.
inline LPWSTR coTaskCopy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// The interface T of object (whose IID is T::kIid), or null when the object lacks it.
template <class T, class U>
ComPtr<T> queryInterface(U* object) {
    ComPtr<T> result;
    if (object != nullptr) {
        object->QueryInterface(T::kIid, reinterpret_cast<void**>(result.GetAddressOf()));
    }
    return result;
}

// Reference counting and QueryInterface for an object implementing the one interface I, whose IID
// is iid (by default the one our declarations give it; a system interface names its own).
template <class I, const IID& iid = I::kIid>
class ComObject : public I {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(asked, iid) || IsEqualIID(asked, IID_IUnknown)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

namespace detail {

template <class I, class F, class Method>
class Handler;

// WebView2's handler interfaces have one method, Invoke; this forwards it to a callable.
template <class I, class F, class... Args>
class Handler<I, F, HRESULT (STDMETHODCALLTYPE I::*)(Args...)> final : public ComObject<I> {
public:
    explicit Handler(F function) : m_function(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // No exception may cross into the runtime.
        try {
            return m_function(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    F m_function;
};

}  // namespace detail

// A new handler object for interface I calling function; the caller holds the one reference.
template <class I, class F>
ComPtr<I> makeHandler(F function) {
    ComPtr<I> handler;
    handler.Attach(new detail::Handler<I, F, decltype(&I::Invoke)>(std::move(function)));
    return handler;
}

// Nothing, or the error "<what> (HRESULT 0x...)" when hr failed; for the runtime's add_ calls.
inline std::expected<void, Error> succeeded(HRESULT hr, std::string_view what) {
    if (SUCCEEDED(hr)) return {};
    return std::unexpected(Error{std::string(what) + " (HRESULT " + hresultText(hr) + ")"});
}

// Makes the handlers of one part of the host and ends them together: the runtime may hold a
// handler, and call it, after the part that registered it is gone. Everything runs on the window's
// thread, so while the scope is open its owner is alive.
class HandlerScope {
public:
    HandlerScope() = default;
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

    // A handler for interface I that calls function until the scope is closed.
    template <class I, class F>
    ComPtr<I> make(F function) {
        return makeHandler<I>([alive = std::weak_ptr<const void>(m_alive),
                               function = std::move(function)](auto... args) -> HRESULT {
            if (alive.expired()) return S_OK;
            return function(args...);
        });
    }
    // Ends every handler made here; they return S_OK without calling their function from now on.
    void close() { m_alive.reset(); }

private:
    std::shared_ptr<const void> m_alive = std::make_shared<const char>('\0');
};

}  // namespace parvola::win
