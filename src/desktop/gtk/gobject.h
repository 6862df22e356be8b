// Owners for GObjects and signal connections that release themselves.
//
// Thread safety: GObject reference counting is thread-safe, but the objects wrapped here are
// toolkit objects, so these owners are made, used and dropped on the main thread.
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
