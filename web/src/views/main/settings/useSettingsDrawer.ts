import { useCallback, useState } from "react";

/** Whether the settings drawer is open. */
export function useSettingsDrawer() {
  const [open, setOpen] = useState(false);
  const show = useCallback(() => setOpen(true), []);
  const close = useCallback(() => setOpen(false), []);
  return { open, show, close };
}

export type SettingsDrawerState = ReturnType<typeof useSettingsDrawer>;
