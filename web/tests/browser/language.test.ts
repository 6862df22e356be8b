// Choosing the language in the real page: it re-renders at once, is stored, and survives a
// reload; a new page takes the stored choice over the web view's language.
import { describe, expect, it } from "vitest";
import { openPage } from "./helpers";

describe("language choice", () => {
  it("switches at once, stores the code and survives a reload", async () => {
    const { page } = await openPage("/index.html");
    await page.getByText("Launcher v0.5.12").waitFor();
    // The language row sits in the settings drawer.
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: /Language/ }).click();
    const options = page.getByRole("listbox", { name: "Language" }).getByRole("option");
    expect(await options.count()).toBe(15);
    await page.getByRole("option", { name: "Українська" }).click();

    // Every visible text follows at once, without a reload.
    await page.getByText("Лаунчер v0.5.12").waitFor({ timeout: 2_000 });
    await page.getByRole("button", { name: /Мова/ }).waitFor({ timeout: 2_000 });
    expect(await page.getByRole("listbox").count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("vantorel_locale_override"))).toBe("uk");

    await page.reload();
    await page.getByText("Лаунчер v0.5.12").waitFor();
    await page.getByRole("button", { name: "Налаштування" }).click();
    await page.getByRole("button", { name: /Мова/ }).click();
    const selected = page.getByRole("option", { selected: true });
    expect(await selected.textContent()).toBe("Українська");
    await page.getByRole("option", { name: "English" }).click();
    await page.getByText("Launcher v0.5.12").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("vantorel_locale_override"))).toBe("en");
    await page.close();
  });
});

describe("initial language", () => {
  it("follows the web view's language, unless a choice is stored", async () => {
    const { page } = await openPage("/index.html", {}, { locale: "de-DE" });
    await page.getByRole("button", { name: "Nach Updates suchen" }).waitFor();
    await page.evaluate(() => localStorage.setItem("vantorel_locale_override", "fr"));
    await page.reload();
    await page.getByRole("button", { name: "Rechercher des mises à jour" }).waitFor();
    await page.evaluate(() => localStorage.setItem("vantorel_locale_override", "pt-BR"));
    await page.reload();
    await page.getByRole("button", { name: "Nach Updates suchen" }).waitFor();
    await page.close();
  });
});
