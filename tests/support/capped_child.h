// Runs a piece of a test in a forked child whose memory is watched and capped, so a test of a
// memory bound needs no gigabytes itself: when the bound is broken the child's allocation
// fails (and the test with it) instead of the machine swapping.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vl::test {

struct ChildOutcome {
  bool reported = false;         // the body returned and its answer arrived
  int wait_status = 0;           // as waitpid gives it
  std::string answer;            // what the body returned
  std::uint64_t peak_bytes = 0;  // resident memory added between cap_now() and the body's end, at its peak
};

// False where an address-space cap cannot work (under AddressSanitizer, whose shadow memory
// takes terabytes of address space): the body then runs uncapped.
bool address_space_cap_works();

// Waits (up to 30 s) until every other thread of this process is parked in a blocking system
// call (a futex, poll, accept, a sleep) rather than running or inside another call. A child
// forked from a process with threads has only the forking one: a lock another thread held at
// the fork stays held in the child for ever. glibc's own locks are taken care of by fork, but
// not AddressSanitizer's allocator, which threads that have just started (a server's pool)
// take while they set themselves up; a fork then can leave the child waiting on it.
void wait_for_parked_threads();

// Forks once the other threads are parked (wait_for_parked_threads); the child runs body and sends its answer back.
// Inside, body calls cap_now() once it has set up what it needs (threads, servers): from there on the child's address
// space may grow by at most extra_bytes, and the peak of its resident memory is measured. In the child, freed large
// blocks go back to the system at once, so the peak is that of memory in use.
ChildOutcome run_in_capped_child(const std::function<std::string(const std::function<void()>& cap_now)>& body,
                                 std::uint64_t extra_bytes);

}  // namespace vl::test
