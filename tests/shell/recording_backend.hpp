/*
 * A PageBackend for tests that stores each request instead of acting on it. It keeps scripts,
 * opened targets, dialogs with their answer callbacks and failure messages, and counts reloads,
 * drags and page loads. Tasks posted to the window thread only queue, so a test decides when that
 * work happens.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/page_backend.hpp"

namespace parvola::shell {

// A backend that records what the session asks of it; posted tasks wait for runPosted().
struct RecordingBackend : PageBackend {
    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::vector<std::pair<AcceptFilter, FileDialogAnswer>> dialogs;
    // A deque, so queued tasks can be taken from the front in the order they were posted.
    std::deque<std::function<void()>> posted;
    std::vector<std::string> failures;
    int reloads = 0;
    int drags = 0;
    int loads = 0;

    void runScript(const std::string& script) override { scripts.push_back(script); }
    void postToWindowThread(std::function<void()> task) override {
        posted.push_back(std::move(task));
    }
    void showFileDialog(const AcceptFilter& filter, FileDialogAnswer answer) override {
        dialogs.emplace_back(filter, std::move(answer));
    }
    void reload() override { ++reloads; }
    void openExternal(const std::string& target) override { opened.push_back(target); }
    void startWindowDrag() override { ++drags; }
    void fail(Error error) override { failures.push_back(error.message); }
    void pageLoaded() override { ++loads; }
};

}  // namespace parvola::shell
