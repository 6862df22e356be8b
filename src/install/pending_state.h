// The record of a swap under way. An install run writes the new install state beside the old
// one ("<state file>.pending", with the identity of the staged folder) before it swaps the
// staged folder in, and replaces the state file after the swap. A run killed between the swap
// and that write leaves the pending record; the next reader of the branch's state takes it up
// when the game folder is the staged one (the swap happened) and drops it otherwise, so the
// record and the folder agree after a kill at any moment.
#pragma once

#include <filesystem>

#include "install/state.h"
#include "settings/branch.h"

namespace vl::install {

// Writes the pending record for the folder staged (which must exist) through "<name>.tmp".
StateResult<void> write_pending_state(Branch branch, const InstalledState& state, const std::filesystem::path& staged);

// Removes the branch's pending record; nothing there is no error. Errors are ignored.
void drop_pending_state(Branch branch);

// Takes up or drops a pending record left by a killed run, unless a run of the branch holds
// its install lock (that run settles it itself). Called by read_state; failures are logged and
// leave the state file as it was.
void settle_pending_state(Branch branch);

}  // namespace vl::install
