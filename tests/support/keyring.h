// The test's own keyring (tests/with-keyring): locking and unlocking its default collection
// through the Secret Service, as a screen lock or the player would.
#pragma once

#include <string>

namespace vl::test {

// The password tests/with-keyring made the login keyring with.
inline constexpr const char* kKeyringPassword = "vantorel-tests";

// Locks the default collection with the Secret Service's Lock method. Empty, or the failure.
std::string lock_default_keyring();
// Unlocks it again with kKeyringPassword, without a prompt. Empty, or the failure.
std::string unlock_default_keyring();
// True while the default collection is locked.
bool default_keyring_locked();

}  // namespace vl::test

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

namespace vl::test {

// A D-Bus session bus of the test's own (dbus-daemon), with no services to start on demand: a
// name nobody owns stays unowned, so "no Secret Service" means none, and a service the test
// plays is the only one. Ends with the object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // Makes it this process's session bus (DBUS_SESSION_BUS_ADDRESS) until the object ends. Only
  // before anything in the process has used a session bus: GLib keeps the first it opened.
  void use_as_session_bus();

 private:
  struct Process;
  std::unique_ptr<Process> daemon_;
  std::filesystem::path dir_;
  std::string address_;
  std::optional<std::string> previous_;
  bool replaced_ = false;
};

// A service that owns a name on a bus, takes every call made to it and never answers one, as a
// hung daemon does.
class SilentService {
 public:
  SilentService(const std::string& bus_address, const std::string& name);
  ~SilentService();
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;

  bool owns_name() const { return owns_; }
  // The calls it has taken so far.
  int calls() const { return calls_.load(); }

 private:
  void* connection_ = nullptr;  // GDBusConnection
  unsigned filter_ = 0;
  bool owns_ = false;
  std::atomic<int> calls_{0};
};

// gcr's own system prompter (the one gnome-keyring asks its unlock and new-keyring questions
// through), answering as a player would: the answers are queued by the test. It joins this
// process's session bus, so PrivateBus::use_as_session_bus comes first; one per process.
class KeyringPrompter {
 public:
  KeyringPrompter();
  ~KeyringPrompter();
  // The bus name gnome-keyring is told to prompt through.
  const std::string& bus_name() const { return name_; }
  // The next prompt is answered with this password / cancelled by the player.
  void answer_next_with(const std::string& password);
  void cancel_next();
  // Answers come only after this long: a prompt the player leaves open.
  void answer_after(unsigned milliseconds);
  bool prompting() const;
  // Whether a queued answer is still waiting for its prompt.
  bool expecting() const;
  // Leaves the bus, as a prompt window that goes away: an open prompt ends unanswered.
  void leave();

 private:
  std::string name_;
};

// A gnome-keyring-daemon on a given bus, with its own data folder: either with an unlocked login
// keyring made with kKeyringPassword (as on a desktop whose login unlocked it), or with no keyring
// at all (a fresh install without the login module). Its prompts go to the given prompter's bus
// name, when one is given. Ends with the object.
class KeyringDaemon {
 public:
  enum class Keyrings { UnlockedLogin, None };
  KeyringDaemon(const std::string& bus_address, Keyrings keyrings, const std::string& prompter = "");
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  // Empty once it owns org.freedesktop.secrets, else what went wrong.
  const std::string& failure() const { return failure_; }
  // The keyring files it keeps.
  std::filesystem::path keyrings_dir() const { return dir_ / "data" / "keyrings"; }

 private:
  struct Process;
  std::unique_ptr<Process> daemon_;
  std::filesystem::path dir_;
  std::string failure_;
};

// The object path the bus's Secret Service has for the "default" alias; "/" when none.
std::string default_alias_target();

}  // namespace vl::test
