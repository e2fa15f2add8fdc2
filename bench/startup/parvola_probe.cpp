// The program's start-up with one addition: a line on stdout when the page reports that it loaded.
#include <cstdio>
#include <utility>

#include "assets/embedded_assets.hpp"
#include "core/app_settings.hpp"
#include "core/command.hpp"
#include "shell/shell.hpp"

int main() {
    parvola::shell::Builder builder;
    builder.invokeHandler(parvola::handleCommand);
    parvola::shell::Automation hooks;
    hooks.pageInitialized = [](const std::string&) {
        std::fputs("initialized\n", stdout);
        std::fflush(stdout);
    };
    builder.automation(std::move(hooks));
    auto settings =
        parvola::buildAppSettings(parvola::embeddedAssetTable(), parvola::embeddedWindowIcon());
    if (!settings) return 101;
    auto status = parvola::shell::run(std::move(builder), std::move(*settings));
    return status ? *status : 101;
}
