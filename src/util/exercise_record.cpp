#include "util/exercise_record.h"

#include <atomic>

namespace vl::exercise_record {

namespace {
// Off in the shipped launcher: every note is one load of a null pointer.
std::atomic<Sink> g_sink{nullptr};
}  // namespace

void set_sink(Sink sink) { g_sink.store(sink, std::memory_order_release); }

void note(std::string_view kind, std::string_view name) {
  if (Sink sink = g_sink.load(std::memory_order_acquire)) sink(kind, name);
}

}  // namespace vl::exercise_record
