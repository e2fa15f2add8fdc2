/*
 * Builds a Windows icon from an RGBA image. The image's size and byte count are checked first. The
 * pixels are then copied into a 32-bit top-down DIB section in the byte order its masks describe.
 * An all-zero monochrome mask is paired with that DIB in CreateIconIndirect, and both temporary
 * bitmaps are deleted whether or not the icon is made.
 */
#include "shell/win/window_icon.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace parvola::win {

std::expected<HICON, Error> createIcon(const RgbaImage& image) {
    // The product is computed in 64 bits so it cannot wrap before the comparison; a 16 x 16 image
    // needs 16 * 16 * 4 = 1024 bytes.
    const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
        image.rgba.size() != expected) {
        return std::unexpected(Error{"the window icon has " + std::to_string(image.rgba.size()) +
                                     " bytes for " + std::to_string(image.width) + " x " +
                                     std::to_string(image.height) + " pixels"});
    }
    const LONG width = static_cast<LONG>(image.width), height = static_cast<LONG>(image.height);

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;  // rows from the top, as the pixels are stored
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                     DIB_RGB_COLORS, &bits, nullptr, 0);
    // The screen DC only names the device for the call, so it is released before any return.
    ReleaseDC(nullptr, screen);
    if (color == nullptr || bits == nullptr) {
        if (color != nullptr) DeleteObject(color);
        return std::unexpected(Error{"the window icon's bitmap could not be created"});
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    // Source bytes are R,G,B,A, but the masks put blue in the lowest byte of each little-endian
    // pixel, so bytes 0 and 2 trade places.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    // An all-zero AND mask: the alpha channel alone decides what shows through.
    const std::vector<std::uint8_t> maskBits(((image.width + 15) / 16) * 2 * image.height, 0);
    // Monochrome rows are padded to 16 bits: a 20-pixel row takes (20 + 15) / 16 = 2 words, which
    // is 4 bytes.
    HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies the bitmaps, so both are deleted here on success and failure
    // alike.
    DeleteObject(color);
    if (mask != nullptr) DeleteObject(mask);
    if (icon == nullptr) return std::unexpected(Error{"the window icon could not be created"});
    return icon;
}

}  // namespace parvola::win
