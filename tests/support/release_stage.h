// The stage of the install tests: a private home, a dev backend whose manifest offers prod
// releases of archives served by an ArchiveServer on loopback, and the launcher's manifest
// address pointed at it. A test fixture derives from it (after ::testing::Test) and adds the
// launcher it needs; the members are made in order, the home first.
#pragma once

#include <functional>
#include <string>

#include "archive_server.h"
#include "release_backend.h"
#include "settings_env.h"
#include "zip_writer.h"

namespace vl::test {

struct ReleaseStage {
  TempHome home;
  DevBackend api;
  ReleaseRoutes releases{api};
  ArchiveServer archives;
  ScopedEnv launcher_base{"VANTOREL_LAUNCHER_API_BASE", api.base_url()};

  // The bytes of a ZIP archive that fill writes, built as `name` in the home's root.
  std::string zip_bytes(const std::function<void(ZipWriter&)>& fill, const std::string& name = "release.zip") {
    const auto file = home.root() / name;
    {
      ZipWriter w(file);
      fill(w);
      w.finish();
    }
    return slurp(file);
  }

  // Serves bytes at path and makes them the prod release `version`; `edit` changes the published
  // manifest record.
  void offer_archive(const std::string& path, const std::string& bytes, const std::string& version = "1.0.0",
                     ArchiveBehaviour behaviour = {}, const std::function<void(nlohmann::json&)>& edit = {}) {
    archives.serve(path, bytes, behaviour);
    ReleaseSpec spec;
    spec.version = version;
    spec.url = archives.url(path);
    spec.bytes = bytes;
    auto record = manifest_json(spec);
    if (edit) edit(record);
    releases.set_release("prod", record);
  }
};

}  // namespace vl::test
