#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvola::win {

class FileDropTarget;

// The drop takeover: an OLE drop target of our own replaces the web view's on each of its child
// windows, so that files dragged over the window reach the page as the shared drop rule's window
// events (hovered, dropped, called off) and the dropped files go to offer; text and links get the
// no-drop effect. What a drop then becomes (a digest, a choice) is offer's.
class Drops {
public:
    struct Inputs {
        // Hands a shell event to the page.
        std::function<void(std::string_view event, const nlohmann::json& payload)> deliver;
        // Takes the files of a drop, named as the system names them.
        std::function<void(const std::vector<std::filesystem::path>& files)> offer;
    };

    // Takes over the drops on every window below window (the web view's own).
    Drops(HWND window, Inputs inputs);
    // Gives the windows back; a drag still held by OLE reports nothing more.
    ~Drops();
    Drops(const Drops&) = delete;
    Drops& operator=(const Drops&) = delete;

private:
    Inputs m_inputs;
    FileDropTarget* m_target = nullptr;
    std::vector<HWND> m_windows;
};

}  // namespace parvola::win
