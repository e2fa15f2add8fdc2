#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvola {

// The type named by the body's leading signature (images, audio, video, archives, documents,
// fonts, executables, and HTML by its doctype or a common start tag), or nothing.
std::optional<std::string_view> detectContentType(std::span<const std::uint8_t> body);

// The content type for a body requested under path: signature detection first (not for .svg),
// then the extension table.
std::string chooseContentType(std::span<const std::uint8_t> body, std::string_view path);

}  // namespace parvola
