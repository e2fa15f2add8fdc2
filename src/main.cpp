#include <cstdio>
#include <utility>

#include "assets/embedded_assets.hpp"
#include "core/app_settings.hpp"
#include "core/command.hpp"
#include "shell/shell.hpp"
#ifndef _WIN32
#include "digest/opener.hpp"
#endif

int main(int argc, char** argv) {
    // Help, version and misuse are answered before anything of the window is made.
    const auto request = parvola::shell::readCommandLine(argc, argv);
    if (request.action != parvola::shell::CommandLine::Action::Run) {
        return parvola::shell::answerWithoutWindow(request);
    }
    if (!request.message.empty()) std::fputs(request.message.c_str(), stderr);

#ifndef _WIN32
    // Forked now, while the program is a few megabytes, so that its per-call children are too.
    parvola::digest::opener::start();
#endif
    parvola::shell::Builder builder;
    builder.invokeHandler(parvola::handleCommand);
    builder.startupFile(request.file);

    auto settings =
        parvola::buildAppSettings(parvola::embeddedAssetTable(), parvola::embeddedWindowIcon());
    if (!settings) return parvola::shell::reportStartUpFailure(settings.error());

    // run returns once the event loop has ended; its status is the process's.
    auto status = parvola::shell::run(std::move(builder), std::move(*settings));
    if (!status) return parvola::shell::reportStartUpFailure(status.error());
    return *status;
}
