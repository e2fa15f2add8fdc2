#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/open_scope.hpp"
#include "shell/message_dispatch.hpp"
#include "shell/win/com.hpp"
#include "shell/win/webview2.hpp"

namespace parvola::win {

// The page's channel to the host: the start scripts with the run's key, the page's messages into
// the shared dispatch, and scripts and shell events back into the page's top frame. What the
// commands do is the dispatcher's, the command handler's and the services'.
class PageChannel {
public:
    struct Inputs {
        std::string allowedPrefix;  // messages from any document outside it are ignored
        std::vector<std::string> windowLabels;
        std::string currentLabel;
        shell::CommandHandler commands;
        OpenScope openScope;
        shell::ShellServices services;  // evaluate is the channel's own and may be left unset
        std::function<void()> ready;    // every start script is in place
        std::function<void(Error)> fail;
    };

    explicit PageChannel(Inputs inputs);

    // Adds the start scripts to view and hands its messages to the dispatch from now on; ready
    // follows once the runtime has taken every script.
    std::expected<void, Error> open(webview2::ICoreWebView2* view);
    // Runs script in the page's top frame; its result is not needed.
    void evaluate(const std::string& script);
    // Hands a shell event to the page's listeners.
    void deliver(std::string_view event, const nlohmann::json& payload);

private:
    HRESULT scriptAdded(HRESULT result);
    HRESULT received(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);

    Inputs m_inputs;
    std::string m_key;  // the run's key, in the core script and in the dispatch
    std::unique_ptr<shell::MessageDispatcher> m_dispatcher;
    ComPtr<webview2::ICoreWebView2> m_view;
    ComPtr<webview2::ICoreWebView2ExecuteScriptCompletedHandler> m_ignoreResult;
    std::size_t m_scriptsPending = 0;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
