/*
 * Reads an ICO file's 6-byte header and its 16-byte directory entries, copying each entry's image
 * bytes out at the offset and size the entry gives, and decodes PNG bytes to 8-bit RGBA with
 * libpng's simplified API. Any read past the buffer throws std::out_of_range through Bytes::at; an
 * entry reaching past the end throws runtime_error.
 */
#pragma once

// Small readers for the test: the ICO directory and PNG decoding to RGBA through libpng.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parvola::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint16_t le16(const Bytes& b, std::size_t at) {
    // Little-endian: the byte at `at` is the low one, so bytes 0x01 0x02 give 0x0201, which is
    // 513.
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline std::uint32_t le32(const Bytes& b, std::size_t at) {
    // Two 16-bit halves, low half first, so bytes 01 00 02 00 give 0x00020001.
    return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

struct IcoEntry {
    std::uint8_t width, height, colorCount, reserved;
    std::uint16_t planes, bitCount;
    Bytes payload;
};

struct IcoFile {
    std::uint16_t reserved, type;
    std::vector<IcoEntry> entries;
};

inline IcoFile parseIco(const Bytes& file) {
    IcoFile ico{le16(file, 0), le16(file, 2), {}};
    const std::uint16_t count = le16(file, 4);
    // Entry i starts at 6 + 16 × i, just after the header; the second entry starts at byte 22.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 16;
        IcoEntry e{file.at(at),
                   file.at(at + 1),
                   file.at(at + 2),
                   file.at(at + 3),
                   le16(file, at + 4),
                   le16(file, at + 6),
                   {}};
        const std::uint32_t size = le32(file, at + 8), offset = le32(file, at + 12);
        // Widened to 64 bits so that a large offset plus size cannot wrap around in 32-bit
        // arithmetic and slip past the check.
        if (std::uint64_t{offset} + size > file.size()) throw std::runtime_error("entry past end");
        e.payload.assign(file.begin() + offset, file.begin() + offset + size);
        ico.entries.push_back(std::move(e));
    }
    return ico;
}

struct DecodedPng {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    Bytes rgba;  // only filled for 8-bit RGBA images
};

inline std::optional<DecodedPng> decodePng(const Bytes& data) {
    // Data shorter than the 8-byte signature, or with a different signature, gives nullopt before
    // libpng is started.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
    DecodedPng out;
    out.width = image.width;
    out.height = image.height;
    // The simplified API hides the stored format; read it from the IHDR chunk directly.
    out.bitDepth = data.at(24);
    // Bytes 24 and 25 follow the 8-byte signature, the chunk's 4-byte length and type, and IHDR's
    // 4-byte width and height.
    out.colorType = data.at(25);
    image.format = PNG_FORMAT_RGBA;
    // The buffer is sized for RGBA output whatever the stored format, since libpng converts to the
    // format set just above.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed at width × 4 bytes.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace parvola::test
