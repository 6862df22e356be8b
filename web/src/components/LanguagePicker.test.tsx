import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { LOCALE_STORAGE_KEY, SUPPORTED_LANGUAGES } from "../i18n/languages";
import { LanguagePicker } from "./LanguagePicker";

afterEach(async () => {
  await act(() => i18n.changeLanguage("en"));
});

describe("LanguagePicker", () => {
  it("lists the fifteen languages in order with the current one selected", () => {
    render(<LanguagePicker />);
    const row = screen.getByRole("button", { name: /Language/ });
    expect(row.textContent).toContain("English");
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(row);
    expect(row.getAttribute("aria-expanded")).toBe("true");
    const list = screen.getByRole("listbox", { name: "Language" });
    const options = within(list).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(SUPPORTED_LANGUAGES.map((l) => l.native));
    expect(options.filter((o) => o.getAttribute("aria-selected") === "true")).toEqual([options[0]]);
  });

  it("choosing a language stores it, closes the list and re-renders once its table is in", async () => {
    render(<LanguagePicker />);
    fireEvent.click(screen.getByRole("button", { name: /Language/ }));
    fireEvent.click(screen.getByRole("option", { name: "Українська" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("uk");
    const row = await screen.findByRole("button", { name: /Мова/ });
    expect(i18n.language).toBe("uk");
    expect(row.textContent).toContain("Українська");
    // Back to a language whose table is in: at once.
    fireEvent.click(row);
    fireEvent.click(screen.getByRole("option", { name: "English" }));
    expect(i18n.language).toBe("en");
    expect(screen.getByRole("button", { name: /Language/ }).textContent).toContain("English");
  });

  it("shows a regional code by its base language and an unknown one as English", async () => {
    await act(() => i18n.changeLanguage("pt-BR"));
    const { unmount } = render(<LanguagePicker />);
    expect(screen.getByRole("button").textContent).toContain("Português");
    unmount();
    await act(() => i18n.changeLanguage("sv"));
    render(<LanguagePicker />);
    expect(screen.getByRole("button").textContent).toContain("English");
  });
});
