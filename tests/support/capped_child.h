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

// Forks; the child runs body and sends its answer back. Inside, body calls cap_now() once it
// has set up what it needs (threads, servers): from there on the child's address space may
// grow by at most extra_bytes, and the peak of its resident memory is measured. In the child,
// freed large blocks go back to the system at once, so the peak is that of memory in use.
ChildOutcome run_in_capped_child(const std::function<std::string(const std::function<void()>& cap_now)>& body,
                                 std::uint64_t extra_bytes);

}  // namespace vl::test
