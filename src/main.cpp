#include <cstdio>
#include <utility>

#include "assets/embedded_assets.hpp"
#include "core/app_settings.hpp"
#include "core/command.hpp"
#include "shell/shell.hpp"

namespace {

int startUpFailed(const parvola::Error& error) {
    const auto prefix = parvola::shell::kStartUpFailurePrefix;
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(),
                 error.message.c_str());
    return parvola::shell::kStartUpFailureStatus;
}

}  // namespace

int main() {
    parvola::shell::Builder builder;
    builder.invokeHandler(parvola::handleCommand);

    auto settings =
        parvola::buildAppSettings(parvola::embeddedAssetTable(), parvola::embeddedWindowIcon());
    if (!settings) return startUpFailed(settings.error());

    // run returns once the event loop has ended; its status is the process's.
    auto status = parvola::shell::run(std::move(builder), std::move(*settings));
    if (!status) return startUpFailed(status.error());
    return *status;
}
