// The settings drawer's rows in its 360 px, in Chromium, in every language: the unlocked
// developer-mode row keeps its Lock button whole, and a long nickname under "Signed in" is cut
// instead of pushing the row wider. Screenshots of the developer row in three of the longest
// languages stay in the tests' output folder for a person to look at.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { SUPPORTED_LANGUAGES } from "../../src/i18n/languages";
import type { TranslationTree } from "../../src/i18n/resources";
import { TEST_OUTPUT_DIR, WEB_DIR } from "./helpers";
import { openMain, waitForCalls } from "./main-fixtures";
import { NOTIFICATIONS_ON, developer } from "./settings-page";

const NICKNAME = "Featherstonehaughington_the_Unconquerable_of_the_Northern_Reaches";
const ACCOUNT = { player_id: 1001, nickname: NICKNAME, branch: "prod", expires_at: 4_102_444_800 };
const SCREENSHOTS = new Set(["ru", "nl", "de"]);

function table(code: string): TranslationTree {
  return JSON.parse(
    fs.readFileSync(path.join(WEB_DIR, "src/i18n/locales", `${code}.json`), "utf8"),
  );
}

function text(code: string, key: string): string {
  let node: TranslationTree | string = table(code);
  for (const part of key.split(".")) node = (node as TranslationTree)[part];
  return node as string;
}

describe("the settings drawer in 360 px", () => {
  it.each(SUPPORTED_LANGUAGES.map((l) => l.code))(
    "fits the unlocked developer row and a long nickname in %s",
    async (code) => {
      const { page, fake } = await openMain(
        {
          answers: {
            ...developer("prod"),
            get_notification_settings: NOTIFICATIONS_ON,
            get_player_session: ACCOUNT,
            list_player_accounts: [{ ...ACCOUNT, active: true }],
            refresh_player_profiles: [{ ...ACCOUNT, active: true }],
          },
        },
        { locale: code },
      );
      await waitForCalls(fake, "refresh_player_profiles");
      await page.getByRole("button", { name: text(code, "settings.title"), exact: true }).click();
      const drawer = page.getByRole("dialog", { name: text(code, "settings.title") });
      const lock = drawer.getByRole("button", {
        name: text(code, "settings.dev_mode.lock"),
        exact: true,
      });
      const row = lock.locator("..");
      await lock.waitFor();
      const signedIn = text(code, "settings.account.signed_in");
      await drawer.getByText(signedIn, { exact: true }).waitFor();
      await row.scrollIntoViewIfNeeded();
      const fit = await lock.evaluate((button: HTMLElement, label) => {
        const aside = button.closest("aside")!;
        const right = aside.getBoundingClientRect().right;
        const body = aside.querySelector(".overflow-y-auto") as HTMLElement;
        const row = button.parentElement as HTMLElement;
        const span = [...aside.querySelectorAll("span")].find((s) => s.textContent === label);
        const account = span!.parentElement as HTMLElement;
        const inside = (el: HTMLElement) => el.getBoundingClientRect().right <= right + 0.5;
        return {
          body: body.scrollWidth <= body.clientWidth,
          row: row.scrollWidth <= row.clientWidth && inside(row),
          lock: button.scrollWidth <= button.clientWidth && inside(button),
          account: account.scrollWidth <= account.clientWidth && inside(account),
        };
      }, signedIn);
      if (SCREENSHOTS.has(code)) {
        fs.mkdirSync(TEST_OUTPUT_DIR, { recursive: true });
        await row.screenshot({ path: path.join(TEST_OUTPUT_DIR, `settings-dev-row-${code}.png`) });
        const account = drawer.getByText(signedIn, { exact: true }).locator("..");
        await account.screenshot({
          path: path.join(TEST_OUTPUT_DIR, `settings-signed-in-${code}.png`),
        });
      }
      expect(fit).toEqual({ body: true, row: true, lock: true, account: true });
      await page.close();
    },
  );
});
