import { installFakeBackend } from "../browser/fake-backend";
import type { FakeBackendConfig, FakeControl } from "../browser/fake-backend";

/** Installs the scripted back end in jsdom (replaceable between tests) and answers its control. */
export function useFakeBackend(config: FakeBackendConfig = {}): FakeControl {
  removeFakeBackend();
  installFakeBackend({ ...config, lockGlobal: false });
  return window.__VANTOREL_FAKE__!;
}

export function removeFakeBackend(): void {
  delete (window as { __VANTOREL_IPC__?: unknown }).__VANTOREL_IPC__;
  delete (window as { __VANTOREL_FAKE__?: unknown }).__VANTOREL_FAKE__;
}
