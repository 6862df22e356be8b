// The bridge between the page and the back end: the only way the views reach it.
export * from "./commands";
export { earlyAnswer, earlyOutcome, endEarlyCalls } from "./early";
export type { EarlyOutcome } from "./early";
export { errorText } from "./errors";
export { listen, subscribe } from "./events";
export type { BridgeEvent, UnlistenFn } from "./events";
export {
  centerWindow,
  currentMonitor,
  getAppName,
  getAppVersion,
  setWindowSize,
  shellOpen,
} from "./framework";
export { TIMEOUTS, withTimeout } from "./timeout";
export { BRIDGE_UNAVAILABLE, invoke, invokeEarly, transport } from "./transport";
export type { VantorelIpc } from "./transport";
export type * from "./types";
