#include "shell/session/record_saver.hpp"

#include <fstream>
#include <utility>

namespace parvola::shell {

RecordSaver::RecordSaver(digest::WindowOutbox::PostFn postToWindowThread)
    : m_outbox(std::make_shared<digest::WindowOutbox>(std::move(postToWindowThread))) {}

RecordSaver::~RecordSaver() {
    m_alive.reset();
    // Released at the end of this scope, on the window's thread, once no writer can call it.
    const auto post = m_outbox->close();
}

void RecordSaver::save(std::filesystem::path path, std::string text,
                       std::function<void(bool)> answer) {
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const bool started = digest::runAside<bool>(
        m_outbox, m_alive,
        [path = std::move(path), text = std::move(text)] { return writeWhole(path, text); },
        [shared](bool saved) { (*shared)(saved); });
    if (!started) (*shared)(false);
}

bool writeWhole(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

}  // namespace parvola::shell
