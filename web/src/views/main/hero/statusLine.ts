import type { Branch, UpdateProgress, UpdateStatus } from "../../../bridge";
import { progressText } from "./progress";
import type { KeyedText } from "./text";

const NO_BUILD_KEYS: Record<Branch, string> = {
  prod: "hero.status.no_release",
  public_test: "hero.status.no_public_test_build",
  test: "hero.status.no_test_build",
  dev: "hero.status.no_dev_build",
};

/** What the card says when the branch has nothing to install. */
export function noBuildText(branch: Branch): KeyedText {
  return { key: NO_BUILD_KEYS[branch] ?? NO_BUILD_KEYS.prod };
}

function version(key: string, v: string): KeyedText {
  return { key, values: { version: v } };
}

/** The card's main line: what the launcher knows about the game, or what it is doing. */
export function statusLine(input: {
  status: UpdateStatus | null;
  isChecking: boolean;
  isUpdating: boolean;
  updateProgress: UpdateProgress | null;
  branch: Branch;
}): KeyedText {
  const { status, branch } = input;
  if (input.isUpdating) return progressText(input.updateProgress);
  if (input.isChecking) return { key: "hero.status.checking" };
  if (!status) return { key: "hero.status.ready" };
  switch (status.kind) {
    case "up_to_date":
      return version("hero.status.installed", status.installed_version);
    case "update_available":
      return version("hero.status.update_available", status.manifest.version);
    case "not_installed":
      return status.manifest
        ? version("hero.status.install_version", status.manifest.version)
        : noBuildText(branch);
    case "no_release_yet":
      return status.installed
        ? version("hero.status.installed", status.installed.installed_version)
        : noBuildText(branch);
    case "network_error":
      return status.installed
        ? version("hero.status.offline_installed", status.installed.installed_version)
        : { key: "hero.status.offline" };
    default:
      return { key: "hero.status.ready" };
  }
}
