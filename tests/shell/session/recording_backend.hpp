#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/session/page_backend.hpp"

namespace parvola::shell {

// A backend that records what the session asks of it; posted tasks wait for runPostedUntil().
struct RecordingBackend : PageBackend {
    // Runs the tasks posted so far, on the calling thread (the test's window thread).
    void runPosted() {
        std::deque<std::function<void()>> tasks;
        {
            const std::lock_guard lock(postedMutex);
            tasks.swap(posted);
        }
        for (auto& task : tasks) task();
    }

    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::vector<std::pair<AcceptFilter, FileDialogAnswer>> dialogs;
    std::vector<std::pair<std::string, FileDialogAnswer>> saveDialogs;
    // The folder each save dialog was to open in.
    std::vector<std::optional<std::filesystem::path>> saveFolders;
    std::mutex postedMutex;  // workers post while the test runs what they posted
    std::deque<std::function<void()>> posted;
    std::vector<std::string> failures;
    std::vector<std::string> announced;
    int reloads = 0;
    int drags = 0;
    int loads = 0;

    void runScript(const std::string& script) override { scripts.push_back(script); }
    void postToWindowThread(std::function<void()> task) override {
        const std::lock_guard lock(postedMutex);
        posted.push_back(std::move(task));
    }
    void showFileDialog(const AcceptFilter& filter, FileDialogAnswer answer) override {
        dialogs.emplace_back(filter, std::move(answer));
    }
    void showSaveDialog(const std::string& suggestedName,
                        const std::optional<std::filesystem::path>& folder,
                        FileDialogAnswer answer) override {
        saveDialogs.emplace_back(suggestedName, std::move(answer));
        saveFolders.push_back(folder);
    }

    // Plays the window's thread: runs posted tasks until done() holds or ten seconds are up.
    bool runPostedUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::function<void()> task;
            {
                const std::lock_guard lock(postedMutex);
                if (!posted.empty()) {
                    task = std::move(posted.front());
                    posted.pop_front();
                }
            }
            if (task)
                task();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    void reload() override { ++reloads; }
    void openExternal(const std::string& target) override { opened.push_back(target); }
    void startWindowDrag() override { ++drags; }
    void fail(Error error) override { failures.push_back(error.message); }
    void pageLoaded() override { ++loads; }
    void announce(const std::string& text) override { announced.push_back(text); }
};

}  // namespace parvola::shell
