#include <utility>

#include "assets/embedded_assets.hpp"
#include "core/app_settings.hpp"
#include "core/command.hpp"
#include "shell/shell.hpp"
#ifndef _WIN32
#include "digest/opener.hpp"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    // Forked now, while the program is a few megabytes, so that its per-call children are too.
    parvola::digest::opener::start();
#endif
    parvola::shell::Builder builder;
    builder.invokeHandler(parvola::handleCommand);
    builder.startupFile(parvola::shell::commandLineFile(argc, argv));

    auto settings =
        parvola::buildAppSettings(parvola::embeddedAssetTable(), parvola::embeddedWindowIcon());
    if (!settings) return parvola::shell::reportStartUpFailure(settings.error());

    // run returns once the event loop has ended; its status is the process's.
    auto status = parvola::shell::run(std::move(builder), std::move(*settings));
    if (!status) return parvola::shell::reportStartUpFailure(status.error());
    return *status;
}
