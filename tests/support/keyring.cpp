/*
 * Talks to the Secret Service over D-Bus to lock, unlock and query the default keyring, and runs
 * the processes and bus peers a test needs to stand in for a desktop. The free functions each take
 * the process's session bus, make blocking calls through one helper and turn failures into text.
 * The classes start a private dbus-daemon, a peer that swallows calls, gcr's mock prompter and a
 * gnome-keyring-daemon. A test that combines them makes the bus first, then switches the process
 * to it, then starts the prompter, and last the daemon, which needs the bus address and the
 * prompter's name.
 */
#include "keyring.h"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace vl::test {

namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kDefaultAlias = "/org/freedesktop/secrets/aliases/default";

// Result of one D-Bus call: a reply it owns and releases, or a null reply with the reason in
// error. Strings borrowed from the reply with "&" formats die with this object.
struct Call {
  GVariant* reply = nullptr;
  std::string error;
  ~Call() {
    if (reply != nullptr) g_variant_unref(reply);
  }
};

// GLib hands out one shared connection per process here, with a new reference each time. Callers
// drop that reference but must not close the connection. On null, error holds the reason.
GDBusConnection* session_bus(std::string& error) {
  GError* e = nullptr;
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (c == nullptr) {
    error = e->message;
    g_error_free(e);
  }
  return c;
}

// Blocks for at most 10 s (10000 ms). A floating args is consumed by the call, so callers build it
// inline and never release it. No reply type is requested, so whoever unpacks the reply must use a
// format matching the method's signature.
void call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args, Call& out) {
  GError* e = nullptr;
  out.reply = g_dbus_connection_call_sync(bus, kBusName, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                          10000, nullptr, &e);
  if (out.reply == nullptr) {
    out.error = std::string(method) + ": " + e->message;
    g_error_free(e);
  }
}

// The object path the default alias stands for.
std::string default_collection(GDBusConnection* bus, std::string& error) {
  Call c;
  call(bus, kServicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), c);
  if (c.reply == nullptr) {
    error = c.error;
    return {};
  }
  const gchar* path = nullptr;
  g_variant_get(c.reply, "(&o)", &path);
  // path points into c.reply; the conversion to std::string copies it before c is destroyed.
  return path;
}

}  // namespace

std::string lock_default_keyring() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return error;
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", kDefaultAlias);
  Call c;
  // g_variant_new consumes the builder, so it needs no clearing. The text returned is that of a
  // failed call; the contents of a successful reply are not examined.
  call(bus, kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths), c);
  g_object_unref(bus);
  return c.error;
}

std::string unlock_default_keyring() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return error;
  const std::string collection = default_collection(bus, error);
  if (collection.empty()) {
    g_object_unref(bus);
    return error.empty() ? "no default collection" : error;
  }
  // The password travels in a plain session of this connection, as gnome-keyring's own unlock
  // tools send it.
  Call session;
  call(bus, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
       g_variant_new("(sv)", "plain", g_variant_new_string("")), session);
  if (session.reply == nullptr) {
    g_object_unref(bus);
    return session.error;
  }
  GVariant* output = nullptr;
  const gchar* session_path = nullptr;
  // The "v" yields a new reference, released at once because a plain session has no key exchange
  // output to use. session_path is only borrowed, so session must stay alive until the secret is
  // built.
  g_variant_get(session.reply, "(v&o)", &output, &session_path);
  g_variant_unref(output);
  // The Secret Service's secret struct is session path, algorithm parameters, value, content type.
  // Parameters are an empty byte array for a plain session. The "@" formats below take over these
  // floating arrays, so nothing here is unreferenced by hand.
  GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword, std::strlen(kKeyringPassword), 1);
  GVariant* secret = g_variant_new("(o@ay@ays)", session_path, params, value, "text/plain");
  Call unlock;
  call(bus, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
       g_variant_new("(o@(oayays))", collection.c_str(), secret), unlock);
  g_object_unref(bus);
  return unlock.error;
}

// False also covers no bus and a failed call, so a false result alone does not prove that the
// keyring is unlocked.
bool default_keyring_locked() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return false;
  Call c;
  call(bus, kDefaultAlias, "org.freedesktop.DBus.Properties", "Get",
       g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), c);
  g_object_unref(bus);
  if (c.reply == nullptr) return false;
  GVariant* v = nullptr;
  // The property arrives wrapped in a variant. Unpacking it gives a reference of its own, which is
  // released once the boolean is read.
  g_variant_get(c.reply, "(v)", &v);
  const bool locked = g_variant_get_boolean(v);
  g_variant_unref(v);
  return locked;
}

// ---- buses, services, daemons and prompts of the test's own -----------------------------------

namespace {

// mkdtemp rewrites the six X's in place, hence the writable, null-terminated copy. The tag "bus"
// under /tmp gives /tmp/vl-bus. plus six characters. The path is empty when the folder could not
// be made.
std::filesystem::path fresh_dir(const char* tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("vl-") + tag + ".XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char* made = ::mkdtemp(buf.data());
  return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

// A child process, ended (SIGKILL) and reaped with the object.
struct Child {
  GSubprocess* p = nullptr;
  ~Child() {
    if (p == nullptr) return;
    // The kill has to come before the wait, which would otherwise block until the child ended by
    // itself.
    g_subprocess_force_exit(p);
    g_subprocess_wait(p, nullptr, nullptr);
    g_object_unref(p);
  }
};

// The env pairs are added to the inherited environment and replace variables of the same name.
// Returns an owned process, or null with the reason in error.
GSubprocess* spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                   GSubprocessFlags flags, std::string& error) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  for (const auto& [k, v] : env) g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
  // Borrows the strings of argv, which outlive the spawn; the closing null marks the end of the
  // list.
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* e = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(launcher, args.data(), &e);
  g_object_unref(launcher);
  if (p == nullptr) {
    error = e->message;
    g_error_free(e);
  }
  return p;
}

// Opens a separate connection rather than the shared one from session_bus, so a filter on it, or
// closing it, affects nothing else in the process. The message bus flag makes GLib register with
// the bus and obtain a unique name.
GDBusConnection* connect_to(const std::string& address, std::string& error) {
  GError* e = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (c == nullptr) {
    error = e->message;
    g_error_free(e);
  }
  return c;
}

// Waits until the name has an owner on the bus (gdbus wait), for at most 30 s.
bool wait_for_owner(const std::string& address, const std::string& name) {
  std::string error;
  Child waiter{spawn({"gdbus", "wait", "--session", "--timeout", "30", name}, {{"DBUS_SESSION_BUS_ADDRESS", address}},
                     G_SUBPROCESS_FLAGS_NONE, error)};
  if (waiter.p == nullptr) return false;
  // False when gdbus exits with an error, as it does on its time-out. The process is reaped by
  // this wait, so it is released here and p cleared to leave the destructor nothing to do.
  const bool ok = g_subprocess_wait_check(waiter.p, nullptr, nullptr);
  g_object_unref(waiter.p);
  waiter.p = nullptr;
  return ok;
}

}  // namespace

// Gives the header's opaque type the kill-and-reap destructor of Child without exposing GIO there.
// It must be complete before the constructor and destructor, which instantiate the unique_ptr's
// deleter.
struct PrivateBus::Process : Child {};

PrivateBus::PrivateBus() : daemon_(std::make_unique<Process>()), dir_(fresh_dir("bus")) {
  // A session bus that starts nothing on demand: no service folders.
  const auto config = dir_ / "bus.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon reads it. The socket is created inside dir_ and goes away with it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir_.string()
                        << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  std::string error;
  daemon_->p = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {},
                     G_SUBPROCESS_FLAGS_STDOUT_PIPE, error);
  if (daemon_->p == nullptr) return;
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_->p));
  // Blocks until the daemon prints its address, which it does once it is listening, so clients can
  // connect as soon as the constructor returns. address_ stays empty if the output ends without a
  // line.
  gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
  if (line != nullptr) address_ = line;
  g_free(line);
  g_object_unref(out);
}

PrivateBus::~PrivateBus() {
  if (replaced_) {
    if (previous_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  // The daemon is ended before its folder is removed. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  daemon_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void PrivateBus::use_as_session_bus() {
  // previous_ stays empty when the variable was not set, which tells the destructor to unset it
  // instead of restoring a value.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  replaced_ = true;
}

namespace {

// Drops every method call that comes in: no reply, no error, nothing.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer user_data) {
  // GDBus runs filters on its worker thread, hence the atomic counter. A filter owns the message
  // it is given: returning null drops it, so it must be released first. Replies, signals and
  // outgoing messages pass through unchanged.
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    static_cast<std::atomic<int>*>(user_data)->fetch_add(1);
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

}  // namespace

SilentService::SilentService(const std::string& bus_address, const std::string& name) {
  std::string error;
  auto* c = connect_to(bus_address, error);
  if (c == nullptr) return;
  connection_ = c;
  Call owned;
  GError* e = nullptr;
  owned.reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", name.c_str(), 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
  if (owned.reply == nullptr) {
    g_error_free(e);
    return;
  }
  guint32 answer = 0;
  g_variant_get(owned.reply, "(u)", &answer);
  // Any other answer leaves owns_ false, which a test can check through owns_name().
  owns_ = answer == 1;  // the primary owner
  // Only now: the name's own reply had to come through.
  filter_ = g_dbus_connection_add_filter(c, swallow_calls, &calls_, nullptr);
}

SilentService::~SilentService() {
  if (connection_ == nullptr) return;
  auto* c = static_cast<GDBusConnection*>(connection_);
  // The filter holds a pointer to calls_, so it is removed before the members go. Closing the
  // connection then makes the bus release the name.
  if (filter_ != 0) g_dbus_connection_remove_filter(c, filter_);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

KeyringPrompter::KeyringPrompter() {
  const gchar* name = gcr_mock_prompter_start();
  // When the prompter gives no name, name_ stays empty, and a KeyringDaemon given that empty name
  // sets no prompter variable.
  if (name != nullptr) name_ = name;
}
KeyringPrompter::~KeyringPrompter() { gcr_mock_prompter_stop(); }
void KeyringPrompter::answer_next_with(const std::string& password) {
  // The null ends a variable list of prompt properties to check, so any password prompt matches.
  gcr_mock_prompter_expect_password_ok(password.c_str(), nullptr);
}
void KeyringPrompter::cancel_next() { gcr_mock_prompter_expect_password_cancel(); }
void KeyringPrompter::answer_after(unsigned milliseconds) { gcr_mock_prompter_set_delay_msec(milliseconds); }
bool KeyringPrompter::prompting() const { return gcr_mock_prompter_is_prompting(); }
bool KeyringPrompter::expecting() const { return gcr_mock_prompter_is_expecting(); }
void KeyringPrompter::leave() { gcr_mock_prompter_disconnect(); }

struct KeyringDaemon::Process : Child {};

// Own data and runtime folders keep the daemon away from the user's keyrings. Blocks until the
// daemon owns its bus name or the wait fails, so callers check failure() before using it.
KeyringDaemon::KeyringDaemon(const std::string& bus_address, Keyrings keyrings, const std::string& prompter)
    : daemon_(std::make_unique<Process>()), dir_(fresh_dir("keyring")) {
  std::filesystem::create_directories(dir_ / "data");
  std::filesystem::create_directories(dir_ / "run");
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  std::vector<std::pair<std::string, std::string>> env = {
      {"DBUS_SESSION_BUS_ADDRESS", bus_address},
      {"XDG_DATA_HOME", (dir_ / "data").string()},
      {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
  };
  if (!prompter.empty()) env.emplace_back("GNOME_KEYRING_TEST_PROMPTER", prompter);
  // Staying in the foreground keeps the daemon the very process that Child kills, instead of a
  // fork that would outlive it.
  std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  const bool login = keyrings == Keyrings::UnlockedLogin;
  // The login keyring is made with the password given on standard input, and unlocked with it.
  if (login) argv.emplace_back("--unlock");
  daemon_->p =
      spawn(argv, env,
            static_cast<GSubprocessFlags>((login ? G_SUBPROCESS_FLAGS_STDIN_PIPE : G_SUBPROCESS_FLAGS_NONE) |
                                          G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            failure_);
  if (daemon_->p == nullptr) return;
  if (login) {
    GOutputStream* in = g_subprocess_get_stdin_pipe(daemon_->p);
    g_output_stream_write_all(in, kKeyringPassword, std::strlen(kKeyringPassword), nullptr, nullptr, nullptr);
    // Closing the pipe gives the daemon end of input, which ends the password; no newline is
    // written.
    g_output_stream_close(in, nullptr, nullptr);
  }
  if (!wait_for_owner(bus_address, "org.freedesktop.secrets")) failure_ = "the keyring daemon never took its name";
}

KeyringDaemon::~KeyringDaemon() {
  daemon_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Failures come back in angle brackets, which cannot be confused with an object path since those
// start with "/".
std::string default_alias_target() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return "<" + error + ">";
  const std::string path = default_collection(bus, error);
  g_object_unref(bus);
  return path.empty() ? "<" + error + ">" : path;
}

}  // namespace vl::test
