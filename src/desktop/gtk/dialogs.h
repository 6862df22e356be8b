// Native message boxes (GTK 3).
//
// Thread safety: ask_yes_no may be called from any thread (it hops to the main thread to
// build the box). The answer callback runs on a thread of its own, never on the main thread,
// so it may take locks and do file work without stalling the windows.
#pragma once

#include <functional>
#include <string>

namespace vl::desktop::gtk {

// An information box without an owner window, with the title and text and the buttons Yes and
// No in the toolkit's own wording. Returns at once; when the box is closed, answer gets true
// for Yes and false for No or any other way of closing it.
void ask_yes_no(std::string title, std::string text, std::function<void(bool yes)> answer);

}  // namespace vl::desktop::gtk
