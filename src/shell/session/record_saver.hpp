#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "digest/window_outbox.hpp"

namespace parvola::shell {

// Writes the records the user saves, each on a thread of its own, so that a folder on a dead
// share never holds up the window. Every member function is called on the window's thread.
class RecordSaver {
public:
    explicit RecordSaver(digest::WindowOutbox::PostFn postToWindowThread);
    // Answers still to come are not called; a write that hangs is left to end by itself.
    ~RecordSaver();
    RecordSaver(const RecordSaver&) = delete;
    RecordSaver& operator=(const RecordSaver&) = delete;

    // Writes text as the whole of the file at path and calls answer on the window's thread with
    // whether all of it was written (false at once when no thread can be had).
    void save(std::filesystem::path path, std::string text, std::function<void(bool)> answer);

private:
    std::shared_ptr<digest::WindowOutbox> m_outbox;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace parvola::shell
