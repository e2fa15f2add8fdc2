// Finds where a declaration puts a method in the vtable by calling it on a probe object whose
// vtable entries each return their own index. The probe ignores the arguments, which the x64
// calling convention allows (the caller owns the argument space). Test code for mingw-w64 x64.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace parvola::test {

inline constexpr std::size_t kProbeSlots = 160;

template <std::size_t N>
HRESULT STDMETHODCALLTYPE reportSlot() {
    return static_cast<HRESULT>(N);
}

template <std::size_t... N>
const std::array<void*, sizeof...(N)>& probeTable(std::index_sequence<N...>) {
    static const std::array<void*, sizeof...(N)> table = {
        reinterpret_cast<void*>(&reportSlot<N>)...};
    return table;
}

struct ProbeObject {
    void* const* vtable;
};

// The vtable slot of method, as any caller compiled against the declaration would use it.
template <class I, class R, class... Args>
std::size_t slotOf(R (STDMETHODCALLTYPE I::*method)(Args...)) {
    static const ProbeObject probe{probeTable(std::make_index_sequence<kProbeSlots>()).data()};
    auto* object = reinterpret_cast<I*>(const_cast<ProbeObject*>(&probe));
    std::tuple<std::remove_cvref_t<Args>...> arguments{};
    const auto reported = std::apply(
        [&](auto&... each) { return static_cast<std::size_t>((object->*method)(each...)); },
        arguments);
    return reported;
}

// One more virtual method than I has: its slot is the number of entries in I's vtable.
template <class I>
struct WithSentinel : I {
    virtual HRESULT STDMETHODCALLTYPE sentinel() = 0;
};

template <class I>
std::size_t vtableEntries() {
    return slotOf(&WithSentinel<I>::sentinel);
}

}  // namespace parvola::test
