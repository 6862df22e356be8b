/*
 * Produces hexadecimal digests, UTC time text, a language code and backend base addresses as plain
 * strings. The time functions all end in rfc3339_from_parts, which checks the range, splits
 * seconds into days and time of day with floor_div and gets the date from civil_from_days. The
 * language comes from the first usable candidate among the locale variables, and the base
 * addresses fall back to the build's download host. The environment is read anew on each call;
 * nothing is cached.
 */
#include "util/helpers.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "build_config.h"
#include "util/json_record.h"

namespace vl {

std::string hex_lower(const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    // The high four bits come first: 0xAF gives "a", then "f".
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  // Sized for the largest digest OpenSSL has; len receives the real length, 32 for SHA-256, which
  // makes 64 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return hex_lower(digest, len);
}

// ---- time text -----------------------------------------------------------------------------

namespace {
// These bounds keep the year within the four digits that RFC 3339 text allows.
constexpr std::int64_t kMinSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
  // lengths follow one formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of
  // the era, day 306 of that year, which is 1 January 1970.
  z += 719468;
  // 400 years have 146097 days. Division truncates toward zero, so negative days are shifted first
  // to round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, five months span 153 days; mp counts months from March, 0 to 11.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the civil year is one higher.
  if (m <= 2) ++y;
}

// Rounds toward minus infinity, so with a positive divisor the remainder is never negative:
// floor_div(-1, 86400) is -1 where plain division gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

std::optional<std::string> rfc3339_from_parts(std::int64_t unix_seconds, std::uint32_t nanos) {
  if (unix_seconds < kMinSeconds || unix_seconds > kMaxSeconds || nanos >= 1'000'000'000u) return std::nullopt;
  const std::int64_t days = floor_div(unix_seconds, 86400);
  // Lies in 0 to 86399 also before 1970: -1 second is day -1 with 86399 seconds, thus
  // 1969-12-31T23:59:59Z.
  const std::int64_t secs = unix_seconds - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, secs / 3600, (secs / 60) % 60, secs % 60);
  if (nanos != 0) {
    // Padding to nine digits keeps leading zeros: 1500000 nanoseconds become "001500000", then
    // "0015" after trimming.
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  out += "Z";
  return out;
}

std::optional<std::string> time_to_rfc3339(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const std::int64_t secs = floor_div(ns, 1'000'000'000);
  const auto nanos = static_cast<std::uint32_t>(ns - secs * 1'000'000'000);
  return rfc3339_from_parts(secs, nanos);
}

std::string now_rfc3339() { return time_to_rfc3339(std::chrono::system_clock::now()).value_or("1970-01-01T00:00:00Z"); }

std::optional<std::string> unix_to_rfc3339(std::int64_t seconds) { return rfc3339_from_parts(seconds, 0); }

// ---- language ------------------------------------------------------------------------------

namespace {
std::string leading_subtag(std::string_view name) {
  // "de_DE.UTF-8" gives "de"; a name without a separator is returned whole.
  auto cut = name.find_first_of("-_.@");
  return std::string(name.substr(0, cut));
}

bool is_c_locale(std::string_view v) {
  // Cutting the encoding and modifier makes "C.UTF-8" count as the C locale too.
  std::string_view base = v.substr(0, v.find_first_of(".@"));
  return base == "C" || base == "POSIX";
}
}  // namespace

std::string language_from_locale_values(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang) {
  std::vector<std::string> candidates;
  if (language != nullptr) {
    std::string_view list(language);
    while (!list.empty()) {
      auto colon = list.find(':');
      candidates.emplace_back(list.substr(0, colon));
      // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing away.
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* v : {lc_all, lc_messages, lang}) {
    if (v != nullptr) candidates.emplace_back(v);
  }
  for (const auto& c : candidates) {
    // An unusable candidate is passed over and does not end the search: with LANGUAGE unset,
    // LC_ALL "C" and LANG "fr_FR", the answer is "fr".
    if (c.empty() || is_c_locale(c) || !json::utf8_valid(c)) continue;
    std::string code = leading_subtag(c);
    if (!code.empty()) return code;
  }
  return "en";
}

std::string system_language() {
  return language_from_locale_values(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                     std::getenv("LANG"));
}

// ---- backend bases -------------------------------------------------------------------------

std::string default_api_base() { return std::string("https://") + build::kDownloadHost; }

namespace {
std::string base_from_env(const char* var) {
  const char* v = std::getenv(var);
  // An empty value counts as valid UTF-8 and is therefore returned as it is.
  if (v != nullptr && json::utf8_valid(v)) return v;
  return default_api_base();
}
}  // namespace

std::string news_api_base() { return base_from_env("VANTOREL_NEWS_API_BASE"); }
std::string launcher_api_base() { return base_from_env("VANTOREL_LAUNCHER_API_BASE"); }

}  // namespace vl
