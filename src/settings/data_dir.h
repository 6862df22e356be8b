// Where the launcher keeps its files. Computing these paths never touches the disk.
#pragma once

#include <filesystem>

namespace vl::settings {

// The data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, else
// the home folder of the user's passwd entry, joined with "Vantorel". Only when none of these
// exists is it "./Vantorel", made absolute once per process so an autostart start and a manual
// start from another working folder do not disagree within one run.
std::filesystem::path base_data_dir();
// The launcher's own folder inside it: settings, install state, logs and downloads.
std::filesystem::path launcher_dir();
// launcher_dir() / "launcher_settings.json"
std::filesystem::path settings_path();

}  // namespace vl::settings
