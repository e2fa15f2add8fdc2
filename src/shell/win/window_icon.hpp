#pragma once

#include <windows.h>

#include <expected>

#include "core/app_settings.hpp"
#include "core/error.hpp"

namespace parvola::win {

// A 32-bit icon with straight alpha made from RGBA pixels, rows from the top. The caller owns it
// (DestroyIcon). Fails on an empty image or one whose byte count does not match its size.
std::expected<HICON, Error> createIcon(const RgbaImage& image);

}  // namespace parvola::win
