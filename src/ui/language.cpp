/*
 * Holds the UI language as one ActiveLocale in the application's state; the free functions look it
 * up on every call and cope with its absence.
 */
#include "ui/language.h"

#include "util/system_language.h"

namespace vl::ui {

std::string ActiveLocale::language() const {
  std::lock_guard lk(mu_);
  return language_;
}

void ActiveLocale::store(std::string language) {
  std::lock_guard lk(mu_);
  language_ = std::move(language);
  // Set after the text, so a caller that sees ready() true then reads a reported language.
  ready_.store(true, std::memory_order_release);
}

ActiveLocale& register_active_locale(desktop::App& app) {
  // Keeps a language already reported, and its ready flag, from being reset by a repeated set-up.
  if (auto* existing = app.try_state<ActiveLocale>()) return *existing;
  return app.manage<ActiveLocale>(system_language());
}

void store_active_locale(desktop::App& app, std::string lang) {
  if (auto* state = app.try_state<ActiveLocale>()) state->store(std::move(lang));
}

std::string current_locale(desktop::App& app) {
  if (auto* state = app.try_state<ActiveLocale>()) return state->language();
  return system_language();
}

bool locale_ready(desktop::App& app) {
  auto* state = app.try_state<ActiveLocale>();
  return state != nullptr && state->ready();
}

Result<Json> set_active_locale(desktop::App& app, std::string lang) {
  store_active_locale(app, std::move(lang));
  return Json(nullptr);
}

}  // namespace vl::ui
