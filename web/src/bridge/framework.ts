// The framework's own calls that the views make: opening an address with the system's default
// program, the application's version and name, and the current window's monitor, size and
// position. Which window may make which call is decided by the back end's permissions.
import { invoke } from "./transport";
import type { Monitor } from "./types";

/** Opens an http(s) or mailto address with the system's default program. */
export const shellOpen = (path: string) => invoke<null>("plugin:shell|open", { path });

export const getAppVersion = () => invoke<string>("plugin:app|version");
export const getAppName = () => invoke<string>("plugin:app|name");

/** The calling window's monitor (physical pixels and scale factor), or null when unknown. */
export const currentMonitor = () => invoke<Monitor | null>("plugin:window|current_monitor");

/** Sets the calling window's inner size in logical (CSS) pixels. */
export const setWindowSize = (width: number, height: number) =>
  invoke<null>("plugin:window|set_size", { width, height });

/** Centres the calling window on its monitor. */
export const centerWindow = () => invoke<null>("plugin:window|center");
