// Windows refuses a path of MAX_PATH characters or more without the "\\?\" prefix unless the
// system's LongPathsEnabled is set, which it is not by default; wine takes any length. A test
// program points the file calls its code makes at checks that refuse such a path the way Windows
// does, so a call left without the prefix fails under wine too. The imports of every module
// loaded are redirected, the C runtime's included, so a call made through it is caught as well.
#pragma once

// psapi.h needs the types of windows.h, so the order stays.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace parvola::test {

// How many calls the checks refused.
inline int refusedPaths = 0;
inline decltype(&CreateFileW) realCreateFile = nullptr;
inline decltype(&GetFileAttributesW) realGetFileAttributes = nullptr;

inline bool refusedAsTooLong(LPCWSTR path) {
    if (path == nullptr || std::wcslen(path) < MAX_PATH || std::wcsncmp(path, L"\\\\?\\", 4) == 0) {
        return false;
    }
    ++refusedPaths;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return true;
}

inline HANDLE WINAPI checkedCreateFile(LPCWSTR path, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE model) {
    if (refusedAsTooLong(path)) return INVALID_HANDLE_VALUE;
    return realCreateFile(path, access, share, security, disposition, flags, model);
}

inline DWORD WINAPI checkedGetFileAttributes(LPCWSTR path) {
    if (refusedAsTooLong(path)) return INVALID_FILE_ATTRIBUTES;
    return realGetFileAttributes(path);
}

// Points the module's import of `name` (from any DLL) at `replacement`; false if it has none.
inline bool redirectImport(HMODULE module, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0 || imports.Size == 0) return false;
    bool redirected = false;
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (library->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                           &protection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            redirected = true;
        }
    }
    return redirected;
}

// Installs the checks in this program and every module loaded; false if the program's own
// imports of the two calls could not be redirected.
inline bool checkLongPaths() {
    // The calls themselves live in kernelbase where there is one; kernel32's may pass through its
    // own imports, which are redirected too.
    realCreateFile = CreateFileW;
    realGetFileAttributes = GetFileAttributesW;
    if (HMODULE kernelBase = GetModuleHandleW(L"kernelbase.dll")) {
        if (auto call = GetProcAddress(kernelBase, "CreateFileW"))
            realCreateFile =
                reinterpret_cast<decltype(&CreateFileW)>(reinterpret_cast<void*>(call));
        if (auto call = GetProcAddress(kernelBase, "GetFileAttributesW"))
            realGetFileAttributes =
                reinterpret_cast<decltype(&GetFileAttributesW)>(reinterpret_cast<void*>(call));
    }
    HMODULE program = GetModuleHandleW(nullptr);
    bool own = redirectImport(program, "CreateFileW", reinterpret_cast<void*>(checkedCreateFile)) &&
               redirectImport(program, "GetFileAttributesW",
                              reinterpret_cast<void*>(checkedGetFileAttributes));
    std::vector<HMODULE> modules(512);
    DWORD needed = 0;
    if (K32EnumProcessModules(GetCurrentProcess(), modules.data(),
                              static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
        modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
        for (HMODULE module : modules) {
            if (module == program) continue;
            redirectImport(module, "CreateFileW", reinterpret_cast<void*>(checkedCreateFile));
            redirectImport(module, "GetFileAttributesW",
                           reinterpret_cast<void*>(checkedGetFileAttributes));
        }
    }
    return own;
}

}  // namespace parvola::test
