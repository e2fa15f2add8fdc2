/*
 * Finds files in the TSA fixture folder, whose path the build passes as PARVOLA_TSA_FIXTURES. The
 * helpers read and write those files as bytes, digest them with OpenSSL, and run shell commands
 * inside the folder for the tests.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/evp.h>

// The throwaway TSA's folder (made by make_fixtures.sh) and small helpers over it.
namespace parvola::timestamp::test {

inline std::filesystem::path tsaFile(const std::string& name) {
    return std::filesystem::path(PARVOLA_TSA_FIXTURES) / name;
}

inline std::vector<std::byte> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes, since the stream fails at once.
    std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::byte> bytes(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) bytes[i] = static_cast<std::byte>(chars[i]);
    return bytes;
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::array<std::uint8_t, 32> fileDigest(const std::filesystem::path& path,
                                               const EVP_MD* md) {
    const auto bytes = readBytes(path);
    // 32 bytes, the output length of both SHA-256 and SM3; the written size is not read.
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md, nullptr);
    return digest;
}

// Runs a shell command in the TSA's folder and gives its standard output.
inline std::string run(const std::string& command, int* status = nullptr) {
    // Changing into the folder first lets commands name its files without a path.
    const std::string line = "cd '" + std::string(PARVOLA_TSA_FIXTURES) + "' && " + command;
    std::FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // pclose gives the wait status, zero when the command exited with zero.
    const int code = pclose(pipe);
    if (status) *status = code;
    return out;
}

}  // namespace parvola::timestamp::test
