/*
 * Keeps a running record of one window's shows and hides and of the menus on the screen, from
 * events on a private X connection. The constructor subscribes to them; each query then drains
 * what has arrived through read() before answering from the shared Impl. Answers therefore count
 * from construction on.
 */
#include "x11_map_events.h"

#include <gtest/gtest.h>

#include <set>

// Xlib last and alone: its macros break what would follow.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vl::desktop_test {

namespace {
// A pop-up may be gone by the time its map event is read.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Menus only: toolkits also map override-redirect helper windows (GTK's menu maps an off-screen
// one that holds its grab).
bool is_popup_menu(Display* dpy, Window w) {
  const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  const Atom popup = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  bool out = false;
  // Reads at most 16 atoms. Xlib hands 32-bit items back as longs, so the cast to Atom below fits;
  // a window may list several types, and one match is enough.
  if (XGetWindowProperty(dpy, w, type, 0, 16, False, XA_ATOM, &actual, &format, &n, &left, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) out = out || atoms[i] == popup;
  }
  if (data != nullptr) XFree(data);
  return out;
}
}  // namespace

struct MapEvents::Impl {
  Display* dpy = nullptr;
  Window window = 0;
  std::vector<Kind> events;
  int popups_mapped = 0;
  // Menus mapped now, while popups_mapped only grows: one menu opened, closed and opened again
  // gives 2 mapped and 1 open.
  std::set<Window> open;
};

MapEvents::MapEvents(const std::string& display, unsigned long window) : impl_(std::make_unique<Impl>()) {
  impl_->dpy = XOpenDisplay(display.c_str());
  if (impl_->dpy == nullptr) {
    ADD_FAILURE() << "cannot open the display " << display;
    return;
  }
  impl_->window = window;
  // This handler holds for the whole process, not just this connection; Xlib's default would exit
  // on a vanished pop-up.
  XSetErrorHandler(&ignore_errors);
  XSelectInput(impl_->dpy, window, StructureNotifyMask);
  XSelectInput(impl_->dpy, DefaultRootWindow(impl_->dpy), SubstructureNotifyMask);
  // Waits until the server has taken both selections, so a map right after construction is not
  // missed.
  XSync(impl_->dpy, False);
}

MapEvents::~MapEvents() {
  if (impl_->dpy != nullptr) XCloseDisplay(impl_->dpy);
}

void MapEvents::read() {
  if (impl_->dpy == nullptr) return;
  // The round trip brings in events the server has already sent; XPending then keeps XNextEvent
  // from blocking.
  XSync(impl_->dpy, False);
  const Window root = DefaultRootWindow(impl_->dpy);
  while (XPending(impl_->dpy) > 0) {
    XEvent e;
    XNextEvent(impl_->dpy, &e);
    if (e.type == MapNotify) {
      // A top-level window's map can arrive twice, through its own selection and the root's; the
      // event field tells them apart, so it counts once.
      if (e.xmap.event == impl_->window && e.xmap.window == impl_->window) {
        impl_->events.push_back(Kind::Shown);
      } else if (e.xmap.event == root && e.xmap.override_redirect && is_popup_menu(impl_->dpy, e.xmap.window)) {
        ++impl_->popups_mapped;
        impl_->open.insert(e.xmap.window);
      }
    } else if (e.type == UnmapNotify) {
      if (e.xunmap.event == impl_->window && e.xunmap.window == impl_->window) {
        impl_->events.push_back(Kind::Hidden);
      } else if (e.xunmap.event == root) {
        impl_->open.erase(e.xunmap.window);
      }
    } else if (e.type == DestroyNotify && e.xdestroywindow.event == root) {
      impl_->open.erase(e.xdestroywindow.window);
    }
  }
}

std::vector<MapEvents::Kind> MapEvents::window_events() {
  read();
  return impl_->events;
}

int MapEvents::popups_mapped() {
  read();
  return impl_->popups_mapped;
}

int MapEvents::popups_open() {
  read();
  return static_cast<int>(impl_->open.size());
}

}  // namespace vl::desktop_test
