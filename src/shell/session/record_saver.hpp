#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "digest/digest_coordinator.hpp"
#include "digest/file_checks.hpp"
#include "digest/window_outbox.hpp"

namespace parvola::shell {

// Writes the records the user saves, each on a thread of its own, so that a folder on a dead
// share never holds up the window. Every member function is called on the window's thread.
class RecordSaver {
public:
    explicit RecordSaver(digest::WindowOutbox::PostFn postToWindowThread);
    // Answers still to come are not called; a write still waiting on its file system is stopped.
    ~RecordSaver();
    RecordSaver(const RecordSaver&) = delete;
    RecordSaver& operator=(const RecordSaver&) = delete;

    // Writes text as the whole of the file at path, or nothing, and only while about's file is
    // still the one its run read, checked right before the write; answer is called on the
    // window's thread with the outcome (Failed at once when no thread can be had).
    void save(std::filesystem::path path, std::string text, digest::FinishedRead about,
              std::function<void(digest::WriteOutcome)> answer);

private:
    std::shared_ptr<digest::WindowOutbox> m_outbox;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::stop_source m_stop;
};

}  // namespace parvola::shell
