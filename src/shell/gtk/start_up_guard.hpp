#pragma once

namespace parvola::gtk {

// WebKit aborts the whole process (a fatal GLib error) when one of its helper processes dies while
// being launched. Until the first page has loaded, the guard turns such an error into the regular
// start-up failure: the fixed line on stderr and status 101. Later fatal errors abort as usual.
void installStartUpGuard();
void startUpFinished();

}  // namespace parvola::gtk
