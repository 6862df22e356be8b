// A record, for the test runs, of which launcher commands were dispatched and which events the
// back end sent to its pages, so that a check after the integration and desktop tests can name
// every command and event that no test reached.
//
// The dispatch and the App implementations note every name here; the names go nowhere until a
// program installs a sink. Only the programs of the tests do (the launcher built with the test
// hooks, the test programs, launcher-cli): record_to_environment_folder() lives in a file of
// its own that the shipped launcher never links, so it holds neither the switch nor the writer.
//
// Thread safety: note() may be called from any thread; the sink is installed before the
// program starts other threads.
#pragma once

#include <string_view>

namespace vl::exercise_record {

// Receives each name as it is noted; may be called from any thread at once.
using Sink = void (*)(std::string_view kind, std::string_view name);

void set_sink(Sink sink);

// Notes one name of the given kind ("command", "event", or a kind of the test programs').
void note(std::string_view kind, std::string_view name);

inline void command(std::string_view name) { note("command", name); }
inline void event(std::string_view name) { note("event", name); }

// When the environment names a record folder (VANTOREL_TEST_EXERCISE_DIR), installs the sink
// that writes each name once per process, as the line "<kind> <name>", to
// "<folder>/<pid>.names", and answers true. Each line is one O_APPEND write, so the processes
// of a parallel test run share the folder without locks. Defined in exercise_record_file.cpp.
bool record_to_environment_folder();

}  // namespace vl::exercise_record
