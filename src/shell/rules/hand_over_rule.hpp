#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvola::shell {

// What the page lets through, as it last told the host: whether the agreement is ticked, and the
// extensions it accepts (".pdf"), compared as the page compares them.
struct PageGate {
    bool agreed = false;
    std::vector<std::string> extensions;
};

// What becomes of files handed to the host, chosen in its dialog, dropped on the window or named
// on the command line. Only Accept starts a run; each refusal names the notice the page shows,
// and Ignore (no file at all) shows nothing.
enum class HandOver { Accept, Ignore, AgreementNotice, TypeNotice, OneFileNotice, NameNotice };

// Judges a hand-over of files by their names (the last component of each path) before anything
// is opened: no file is ignored; with the agreement unticked the agreement notice; several files
// the one-file notice; one file whose name is no text (see nameIsText) the name notice; one file
// whose extension the gate does not list the type notice.
HandOver judgeHandOver(const PageGate& gate, std::span<const std::filesystem::path> files);

// Whether the path's last component is text the page can show and a record can name: valid UTF-8
// where the system names files in bytes, UTF-16 without an unpaired surrogate on Windows. A name
// that is not would be shown with replacement characters, and a record naming it so checks
// another name, so such a file is refused on every route alike.
bool nameIsText(const std::filesystem::path& path);

// The extension the page compares: from the last "." on, or the whole name when it has none.
// Matching is exact, so ".PDF" is not ".pdf".
std::string_view extensionOf(std::string_view name);

// The name the page shows for a file: the path's last component as UTF-8 where the system's bytes
// are. Text only: nothing is asked of the file system. Only for a name that nameIsText.
std::string handOverName(const std::filesystem::path& path);

}  // namespace parvola::shell
