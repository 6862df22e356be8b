import type { UpdateStatus } from "../../../bridge";

/** What the card's button does, from the last update status alone. */
export type HeroAction = "play" | "update" | "install" | "disabled";

export interface HeroFlags {
  isChecking: boolean;
  isLaunching: boolean;
  isRunning: boolean;
  isUpdating: boolean;
}

export type ButtonIcon = "spinner" | "running" | "play" | "download";

export interface ButtonState {
  action: HeroAction;
  enabled: boolean;
  labelKey: string;
  icon: ButtonIcon;
  /** Nothing is known yet: the label is only the button's name, the button shows the spinner. */
  pending: boolean;
}

/**
 * The button before the first status check has ended: neither play nor unavailable, only busy,
 * so that it never says something the answer is about to contradict.
 */
export const FIRST_CHECK_BUTTON: ButtonState = {
  action: "disabled",
  enabled: false,
  labelKey: "hero.action.checking",
  icon: "spinner",
  pending: true,
};

export function actionFor(status: UpdateStatus | null): HeroAction {
  if (!status) return "disabled";
  switch (status.kind) {
    case "up_to_date":
      return "play";
    case "update_available":
      return "update";
    case "not_installed":
      return status.manifest ? "install" : "disabled";
    case "no_release_yet":
    case "network_error":
      // Without a network or a published build, an installed game can still be played.
      return status.installed ? "play" : "disabled";
    default:
      return "disabled";
  }
}

const ACTION_LABEL_KEYS: Record<HeroAction, string> = {
  play: "hero.action.play",
  update: "hero.action.update",
  install: "hero.action.install",
  disabled: "hero.action.unavailable",
};

/**
 * The button as the player sees it. It stays disabled while anything is under way, so that no
 * second launch or update can start from it.
 */
export function buttonState(status: UpdateStatus | null, flags: HeroFlags): ButtonState {
  const action = actionFor(status);
  const busy = flags.isLaunching || flags.isRunning || flags.isUpdating || flags.isChecking;
  let labelKey = ACTION_LABEL_KEYS[action];
  if (flags.isLaunching) labelKey = "hero.action.launching";
  else if (flags.isRunning) labelKey = "hero.action.running";
  else if (flags.isUpdating) labelKey = "hero.action.updating";

  let icon: ButtonIcon = action === "play" ? "play" : "download";
  if (flags.isLaunching || flags.isUpdating) icon = "spinner";
  else if (flags.isRunning) icon = "running";

  return { action, enabled: !busy && action !== "disabled", labelKey, icon, pending: false };
}
