// Runs one install run of the branch in the environment's data folder and ends itself with
// SIGKILL at the point its argument names, as a power cut or a killed launcher would:
//   before-swap      the staged folder is complete and its record pending, nothing swapped yet
//   after-exchange   the staged folder was exchanged with the game folder in one step
//   after-rename     no exchange (as on file systems without it): the game folder was moved
//                    aside and the staged folder renamed into its place
// It exits 0 when the run answered (which it should not) and 2 on a bad argument.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "desktop/headless.h"
#include "update/install_run.h"

namespace {

int die() {
  ::raise(SIGKILL);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using vl::update::SwapOps;
  const std::string_view where = argc == 2 ? argv[1] : "";
  const SwapOps real = SwapOps::system();
  SwapOps ops = real;
  if (where == "before-swap") {
    ops.exchange = [](const auto&, const auto&) { return die(); };
    ops.rename = [](const auto&, const auto&) { return die(); };
  } else if (where == "after-exchange") {
    ops.exchange = [real](const auto& a, const auto& b) { return real.exchange(a, b) == 0 ? die() : EIO; };
  } else if (where == "after-rename") {
    ops.exchange = [](const auto&, const auto&) { return EINVAL; };
    ops.rename = [real](const auto& from, const auto& to) {
      const int r = real.rename(from, to);
      // The second rename is the one that puts the staged folder in place.
      return r == 0 && from.extension() == ".new" ? die() : r;
    };
  } else {
    std::fprintf(stderr, "usage: install_runner before-swap|after-exchange|after-rename\n");
    return 2;
  }
  vl::desktop::HeadlessApp app;
  app.manage<SwapOps>(ops);
  auto answer = vl::update::start_update(app);
  std::fprintf(stderr, "install_runner: the run answered: %s\n", answer ? "null" : answer.error().c_str());
  return 0;
}
