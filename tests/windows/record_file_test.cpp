// The record writer's Windows half, cross-compiled and run under wine with file calls that refuse
// a path of MAX_PATH characters or more without the "\\?\" prefix, as Windows does by default:
// a record saved into a folder deeper than that, over a longer file, empty, and into a folder that
// does not exist. Prints one line per case and exits 1 if any failed.
#include "shell/session/record_file.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "long_path_check.hpp"

namespace {

using parvola::test::refusedPaths;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The whole of a file, read through the long form; "(unreadable)" when it cannot be opened.
std::string contents(const std::wstring& path) {
    HANDLE in = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return "(unreadable)";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(in);
    return text;
}

bool makeFile(const std::wstring& path, const std::string& text) {
    HANDLE out = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = out != INVALID_HANDLE_VALUE &&
                    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(out);
    return ok && written == text.size();
}

}  // namespace

int main() {
    check(parvola::test::checkLongPaths(), "the file calls are checked for paths beyond MAX_PATH");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"parvola-record-test \u8a18\u9304";
    CreateDirectoryW(base.c_str(), nullptr);
    // A folder far beyond MAX_PATH, as the save dialog can offer one; the short one beside it.
    std::wstring deep = base;
    for (int level = 0; level < 5; ++level) {
        deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
        CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
    }
    const std::string record = "# Parvola\r\n0x" + std::string(64, 'c') + "  \xe5\xa0\xb1.pdf\r\n";
    const std::string longer(4096, 'x');
    const std::string empty;

    const struct {
        const char* name;
        std::wstring path;
        const std::string* before;  // the file there beforehand, or none
        const std::string* text;
        bool saved;
    } cases[] = {
        {"a record in a folder of 260+ characters", deep + L"\\\u8a18\u9304.txt", nullptr, &record,
         true},
        {"a record over a longer file there is written whole and alone", deep + L"\\over.txt",
         &longer, &record, true},
        {"an empty record", deep + L"\\empty.txt", &longer, &empty, true},
        {"a record in a short folder", base + L"\\short.txt", nullptr, &record, true},
        {"a folder that does not exist", deep + L"\\missing\\record.txt", nullptr, &record, false},
    };
    for (const auto& each : cases) {
        if (each.before != nullptr) makeFile(each.path, *each.before);
        const int refusedBefore = refusedPaths;
        const bool saved = parvola::shell::writeWholeFile(each.path, *each.text);
        check(saved == each.saved, std::string(each.name) + ": " + (saved ? "saved" : "not saved") +
                                       ", " + std::to_string(each.path.size()) + " characters");
        if (each.saved) {
            check(contents(each.path) == *each.text,
                  std::string(each.name) + ": the file holds the record and nothing else");
        }
        check(refusedPaths == refusedBefore,
              std::string(each.name) + ": no call went out with the short form of the path");
    }

    // The tree goes by the long form, since the C runtime's own calls stop at MAX_PATH.
    for (const wchar_t* name : {L"\\\u8a18\u9304.txt", L"\\over.txt", L"\\empty.txt"})
        DeleteFileW((L"\\\\?\\" + deep + name).c_str());
    for (; deep.size() > base.size(); deep.resize(deep.rfind(L'\\')))
        RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
    DeleteFileW((base + L"\\short.txt").c_str());
    RemoveDirectoryW(base.c_str());
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
