#pragma once

#include <string>
#include <string_view>

namespace parvola::shell {

// The longest file name that file systems take: 255 bytes on Linux, 255 UTF-16 units on Windows,
// which a name of 255 UTF-8 bytes never exceeds.
inline constexpr std::size_t kLongestFileName = 255;

// The name proposed for the record of the file named fileName (UTF-8): the name and
// ".sha256.txt", with the stem shortened at a character's boundary so that the whole fits
// kLongestFileName, the file's extension kept.
std::string recordFileName(std::string_view fileName);

// Whether name is a file name alone, one a save dialog can propose: not empty, not "." or "..",
// no folder separator or NUL, and no longer than kLongestFileName.
bool isPlainFileName(std::string_view name);

}  // namespace parvola::shell
