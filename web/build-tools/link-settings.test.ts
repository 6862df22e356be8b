import { describe, expect, it } from "vitest";
import { LINK_SETTING_DEFAULTS, linkSettings } from "./link-settings";

describe("link settings of the build", () => {
  it("takes the defaults for unset and empty variables", () => {
    expect(linkSettings({})).toEqual(LINK_SETTING_DEFAULTS);
    expect(linkSettings({ VANTOREL_WIKI_HOST: "" })).toEqual(LINK_SETTING_DEFAULTS);
  });

  it("writes the values as the links compare them", () => {
    expect(
      linkSettings({
        VANTOREL_LINK_BASE_ORIGIN: "https://Assets.Example.com/",
        VANTOREL_WIKI_HOST: "Wiki.Example.com",
        VANTOREL_ARMORY_HOST: "armory.example.com",
        VANTOREL_WEB_APP_URL: "https://app.example.com/play/",
      }),
    ).toEqual({
      linkBaseOrigin: "https://assets.example.com",
      wikiHost: "wiki.example.com",
      armoryHost: "armory.example.com",
      webAppUrl: "https://app.example.com/play/",
    });
  });

  it.each([
    ["VANTOREL_LINK_BASE_ORIGIN", "http://assets.example.com"],
    ["VANTOREL_LINK_BASE_ORIGIN", "https://assets.example.com/bucket"],
    ["VANTOREL_LINK_BASE_ORIGIN", "assets.example.com"],
    ["VANTOREL_WIKI_HOST", "https://wiki.example.com"],
    ["VANTOREL_WIKI_HOST", "wiki.example.com:8443"],
    ["VANTOREL_ARMORY_HOST", "armory.example.com/armory"],
    ["VANTOREL_WEB_APP_URL", "https://app.example.com/play"],
    ["VANTOREL_WEB_APP_URL", "http://app.example.com/"],
  ])("refuses %s=%j", (name, value) => {
    expect(() => linkSettings({ [name]: value })).toThrow(name);
  });
});
