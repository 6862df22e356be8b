// The UI language the front end last reported, for the back end's own requests (the push
// feed). Until the front end reports one, it is the system language found at set-up.
//
// Thread safety: every function may be called from any thread. The language has its own lock,
// held only for one copy or replacement; the ready flag is written under it and read without.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "desktop/app.h"
#include "util/result.h"

namespace vl::ui {

class ActiveLocale {
 public:
  explicit ActiveLocale(std::string language) : language_(std::move(language)) {}

  std::string language() const;
  // Replaces the language (any text, the empty one included) and marks it reported.
  void store(std::string language);
  // True once the front end has reported a language in this process; never false again.
  bool ready() const { return ready_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mu_;
  std::string language_;
  std::atomic<bool> ready_{false};
};

// Registers ActiveLocale with system_language() and ready false; a second call changes nothing.
ActiveLocale& register_active_locale(desktop::App& app);

// Stores lang and sets ready; does nothing when ActiveLocale is not registered.
void store_active_locale(desktop::App& app, std::string lang);
// The stored language; the system language when ActiveLocale is not registered.
std::string current_locale(desktop::App& app);
// The ready flag; false when ActiveLocale is not registered.
bool locale_ready(desktop::App& app);

// The body of `set_active_locale`: stores lang and answers null. It never fails.
Result<Json> set_active_locale(desktop::App& app, std::string lang);

}  // namespace vl::ui
