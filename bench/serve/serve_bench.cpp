// Prints how long serveAppRequest takes for the script module, as a ratio to a bare one-shot
// BrotliDecoderDecompress of the same stream into a buffer allocated beforehand. Both are
// measured in this run, interleaved, and compared by the medians of their thread CPU time, which
// a busy machine disturbs less than wall-clock time.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string_view>
#include <vector>

#include <brotli/decode.h>

#include "assets/embedded_assets.hpp"
#include "core/app_settings.hpp"
#include "core/serve.hpp"

namespace {

// The key must name an entry of the embedded table; main exits with status 1 when either the
// linear scan or findAsset fails to find it.
constexpr std::string_view kModuleKey = "/assets/index-DBgp7m3H.js";
// An odd count gives median a true middle value: with 31 samples it returns sorted index 15, with
// no averaging.
constexpr int kRounds = 31;
constexpr int kCallsPerRound = 40;

// Takes the vector by value so sorting leaves the caller's samples untouched; an empty vector
// would index out of range, which kRounds being positive rules out.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Counts CPU time of the calling thread only, so time spent waiting and other threads' work stay
// out of the samples.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One sample is the mean of kCallsPerRound calls, e.g. 40 calls taking 2 ms of CPU give 50 µs per
// call.
template <typename F>
double secondsPerCall(F&& call) {
    const double start = threadSeconds();
    for (int i = 0; i < kCallsPerRound; ++i) call();
    return (threadSeconds() - start) / kCallsPerRound;
}

}  // namespace

int main() {
    using namespace parvola;
    const AssetTable& table = embeddedAssetTable();
    const EmbeddedAsset* module = nullptr;
    // A linear scan, independent of the perfect hash, gives the bare decode the raw compressed
    // bytes; if keys repeated, the last match would win.
    for (const EmbeddedAsset& entry : table.entries) {
        if (entry.key == kModuleKey) module = &entry;
    }
    // Decoded once here; its size sizes the buffer and checks every served body.
    const auto expected = findAsset(table, kModuleKey);
    if (!module || !expected) {
        std::fprintf(stderr, "serve_bench: the table holds no %s\n", kModuleKey.data());
        return 1;
    }

    // Allocated once, before any timing, to exactly the decoded length, so the bare loop measures
    // decompression alone.
    std::vector<std::uint8_t> buffer(expected->size());
    const SecuritySettings security;
    const std::string url = "app://localhost" + std::string(kModuleKey);
    std::ostringstream diagnostics;
    std::size_t sink = 0;

    const auto bare = [&] {
        // size is in and out: the buffer capacity on entry, the bytes written on return, so it is
        // reset on each call.
        std::size_t size = buffer.size();
        if (BrotliDecoderDecompress(module->data.size(), module->data.data(), &size,
                                    buffer.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
            std::abort();
        }
        // Summing sizes into sink, which decides the exit status, keeps the compiler from dropping
        // either loop body.
        sink += size;
    };
    const auto served = [&] {
        const auto response = serveAppRequest(table, security, url, "app://localhost",
                                              "app://localhost", diagnostics);
        // Aborting rather than skipping keeps a failing request from passing as a fast one.
        if (!response || response->body.size() != expected->size()) std::abort();
        sink += response->body.size();
    };

    // One untimed call of each keeps first-call costs, such as faulting in the buffer's pages, out
    // of the samples.
    bare();
    served();
    std::vector<double> bareTimes;
    std::vector<double> servedTimes;
    // Alternating the two within each round lets a passing disturbance hit both series rather than
    // one.
    for (int round = 0; round < kRounds; ++round) {
        bareTimes.push_back(secondsPerCall(bare));
        servedTimes.push_back(secondsPerCall(served));
    }
    const double bareMedian = median(bareTimes);
    const double servedMedian = median(servedTimes);
    std::printf("module: %zu bytes compressed, %zu bytes decoded\n", module->data.size(),
                expected->size());
    std::printf("bare BrotliDecoderDecompress: %.1f us of CPU per call (median of %d rounds)\n",
                bareMedian * 1e6, kRounds);
    std::printf("serveAppRequest:              %.1f us of CPU per call (median of %d rounds)\n",
                servedMedian * 1e6, kRounds);
    // Above 1 means serving costs more CPU than the decode alone.
    std::printf("ratio serveAppRequest / bare decode: %.3f\n", servedMedian / bareMedian);
    return sink == 0 ? 1 : 0;
}
