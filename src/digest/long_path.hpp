#pragma once

#include <string>

namespace parvola::digest {

// The form of a Windows path that every file call accepts whatever its length: absolute, with
// "\\?\" before a drive path and "\\?\UNC\" in place of a share's "\\". Without that prefix a
// path of MAX_PATH characters or more fails unless both the manifest's longPathAware and the
// system's LongPathsEnabled are set, and the latter is off by default. The prefix also turns off
// the system's rewriting of the name, so the path is made absolute and normalised first, as
// the call would have done. A path already in the "\\?\" form, a device ("\\.\", "NUL") or one
// the system cannot make absolute is returned as it is.
std::wstring extendedLengthPath(const std::wstring& path);

}  // namespace parvola::digest
