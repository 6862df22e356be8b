import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
// Components find the translation layer the way the page does: set up when this module loads.
import "../../src/i18n";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
