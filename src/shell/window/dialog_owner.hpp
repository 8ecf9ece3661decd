// The window a dialog belongs to, as the desktop's toolkit names it: a GTK window on Linux, a window handle on
// Windows. Named without the toolkit's headers, so that OS-neutral units can pass one along.
#pragma once

#ifdef _WIN32
struct HWND__;
#else
// GTK's own name for its window, declared here to keep GTK out of this header.
struct _GtkWindow;  // NOLINT(bugprone-reserved-identifier)
#endif

namespace tarvel::shell {

#ifdef _WIN32
using DialogOwner = HWND__*;
#else
using DialogOwner = _GtkWindow*;
#endif

}  // namespace tarvel::shell
