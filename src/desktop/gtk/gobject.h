// Owners that release what they hold: GObjects (Ref), signal connections (Connection) and the
// toolkit's other resources with a free function of their own (Owned: cairo surfaces, GError,
// strings from g_malloc, GList, GBytes, X11 resources ...).
//
// Thread safety: GObject reference counting is thread-safe, but the objects wrapped here are
// toolkit objects, so these owners are made, used and dropped on the main thread. An Owned
// holding plain data (a string, an error) may be dropped on any thread.
#pragma once

#include <glib-object.h>

#include <utility>

namespace vl::desktop::gtk {

// Holds one reference to a GObject (of type T) and drops it when destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns (a "transfer full" return value).
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own; a floating reference is sunk.
  static Ref share(T* p) {
    Ref r;
    r.p_ = p != nullptr ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
    return r;
  }
  Ref(const Ref& o) : p_(o.p_ != nullptr ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (p_ != nullptr) g_object_unref(std::exchange(p_, nullptr));
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Holds one resource that is not a GObject and hands it to Free when destroyed:
//   Owned<char, g_free> text(jsc_value_to_json(value, 0));
//   Owned<cairo_surface_t, cairo_surface_destroy> surface(cairo_image_surface_create(...));
// A null pointer holds nothing. Free takes T* (or a type T* converts to, such as gpointer).
template <class T, auto Free>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* p) : p_(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  void reset(T* p = nullptr) {
    if (T* old = std::exchange(p_, p); old != nullptr) Free(old);
  }
  // Gives the resource up without freeing it (to a call that takes it over).
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters ("GError** error"): frees what is held and lends the slot.
  T** out() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// A GError out of a call with a GError** parameter.
using Error = Owned<GError, g_error_free>;
// A string the toolkit allocated (g_malloc) and the caller frees.
using OwnedString = Owned<char, g_free>;

// The message of an error, or fallback when the call set none.
inline const char* message_of(const Error& e, const char* fallback) {
  return e && e->message != nullptr ? e->message : fallback;
}

// One signal handler; disconnected when this owner goes, unless the object is already gone.
class Connection {
 public:
  Connection() = default;
  Connection(gpointer instance, gulong id) : id_(id) { g_weak_ref_init(&obj_, instance); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept : id_(std::exchange(o.id_, 0)) {
    g_weak_ref_init(&obj_, nullptr);
    if (id_ != 0) {
      gpointer p = g_weak_ref_get(&o.obj_);
      g_weak_ref_set(&obj_, p);
      if (p != nullptr) g_object_unref(p);
    }
  }
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) {
      disconnect();
      id_ = std::exchange(o.id_, 0);
      gpointer p = g_weak_ref_get(&o.obj_);
      g_weak_ref_set(&obj_, p);
      if (p != nullptr) g_object_unref(p);
    }
    return *this;
  }
  ~Connection() {
    disconnect();
    g_weak_ref_clear(&obj_);
  }

  void disconnect() {
    if (id_ == 0) return;
    gpointer p = g_weak_ref_get(&obj_);
    if (p != nullptr) {
      if (g_signal_handler_is_connected(p, id_)) g_signal_handler_disconnect(p, id_);
      g_object_unref(p);
    }
    id_ = 0;
    g_weak_ref_set(&obj_, nullptr);
  }

 private:
  GWeakRef obj_{};
  gulong id_ = 0;
};

// g_signal_connect with a typed handler; the connection lives as long as the returned owner.
template <class Instance, class Handler>
[[nodiscard]] Connection connect(Instance* instance, const char* signal, Handler handler, gpointer data) {
  gulong id = g_signal_connect(instance, signal, G_CALLBACK(handler), data);
  return Connection(instance, id);
}

}  // namespace vl::desktop::gtk
