#include "desktop/input_method.h"

#include <gtest/gtest.h>

#include <string>

using vl::desktop::InputMethodSources;
using vl::desktop::wants_simple_input_method;

TEST(InputMethodChoice, SimpleOnlyWhereTheToolkitWouldTakeXimWithoutAServer) {
  using S = std::optional<std::string_view>;
  const S unset = std::nullopt;
  struct Case {
    S gtk_im_module, xmodifiers, setting;
    std::string_view locale;
    bool simple;
  } cases[] = {
      // Nothing names an input method, in the locales the toolkit gives its X module.
      {unset, unset, unset, "zh_CN.UTF-8", true},
      {unset, unset, unset, "zh_TW.UTF-8", true},
      {unset, unset, unset, "ja_JP.UTF-8", true},
      {unset, unset, unset, "ko_KR.UTF-8", true},
      {unset, unset, unset, "th_TH.UTF-8", true},
      {"", "", "", "zh", true},
      {" ", unset, unset, "ja_JP.eucJP", true},
      // XMODIFIERS without an input method server.
      {unset, "@im=none", unset, "zh_CN.UTF-8", true},
      {unset, "@im=", unset, "ko_KR.UTF-8", true},
      {unset, "@locale=zh_CN", unset, "zh_CN.UTF-8", true},
      // A framework named in the environment keeps it.
      {"ibus", "@im=ibus", unset, "zh_CN.UTF-8", false},
      {"fcitx", unset, unset, "zh_CN.UTF-8", false},
      {"xim", unset, unset, "ja_JP.UTF-8", false},
      {unset, "@im=fcitx", unset, "zh_CN.UTF-8", false},
      {unset, "@im=kimpanel@locale=ko", unset, "ko_KR.UTF-8", false},
      {unset, "@locale=ja @im=uim", unset, "ja_JP.UTF-8", false},
      {"", "@im=SCIM", unset, "zh_CN.UTF-8", false},
      // ... and so does one that the desktop's toolkit settings name.
      {unset, unset, "ibus", "zh_CN.UTF-8", false},
      {"", "@im=none", "fcitx", "th_TH.UTF-8", false},
      // Other locales keep the toolkit's own choice (the cedilla module of French, the simple one).
      {unset, unset, unset, "fr_FR.UTF-8", false},
      {unset, unset, unset, "en_US.UTF-8", false},
      {unset, unset, unset, "C.UTF-8", false},
      {unset, unset, unset, "C", false},
      {unset, unset, unset, "", false},
      {unset, unset, unset, "zhx_CN", false},
  };
  for (const auto& c : cases) {
    const InputMethodSources sources{c.gtk_im_module, c.xmodifiers, c.setting, c.locale};
    EXPECT_EQ(wants_simple_input_method(sources), c.simple)
        << "GTK_IM_MODULE=" << std::string(c.gtk_im_module.value_or("(unset)"))
        << " XMODIFIERS=" << std::string(c.xmodifiers.value_or("(unset)"))
        << " gtk-im-module=" << std::string(c.setting.value_or("(unset)")) << " locale=" << std::string(c.locale);
  }
}
