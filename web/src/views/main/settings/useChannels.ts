import { useCallback, useRef } from "react";
import type { MutableRefObject } from "react";
import { useTranslation } from "react-i18next";
import { errorText, setBranch } from "../../../bridge";
import type { Branch } from "../../../bridge";
import type { ShowToast } from "../../../lib/toast";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import { CHANNEL_LABEL_KEYS } from "./drawerText";
import type { DevState } from "./useDevState";

/** What the page knows of the game: being updated, launched or played. */
export interface GameActivity {
  updating: boolean;
  launching: boolean;
  running: boolean;
}

/** Whether the game is being updated, launched or played: no channel change then. */
export function gameBusy(flags: GameActivity): boolean {
  return flags.updating || flags.launching || flags.running;
}

export interface ChannelsOptions {
  dev: DevState;
  /** The status check: made stale before a reload, and run again after it. */
  statusCheck: { markStale: () => void; run: () => Promise<void> };
  /** The game's flags as they are right now. */
  gameFlagsRef: MutableRefObject<GameActivity>;
  /**
   * The account change after a branch or developer-mode change; it is handed the branch the
   * reload read (null when that read failed), so it need not wait for the next render.
   */
  onAccountReload: (branch: Branch | null) => Promise<void>;
  showToast: ShowToast;
}

/**
 * The branch switch and the reload that follows a change of developer mode or branch: the old
 * status check is voided first, so that an answer for the earlier branch cannot land after the
 * new one, and branch busy lasts until the developer state and the accounts are both reloaded.
 */
export function useChannels(options: ChannelsOptions) {
  const { t } = useTranslation();
  const mounted = useMountedRef();
  const opts = useLatest(options);
  const tRef = useLatest(t);
  const switching = useRef(false);

  const reload = useCallback(async (): Promise<void> => {
    const { dev, statusCheck } = opts.current;
    statusCheck.markStale();
    const branch = await dev.load();
    const check = statusCheck.run();
    try {
      await opts.current.onAccountReload(branch);
    } catch {
      // The account change reports nothing of its own.
    }
    await check;
  }, [opts]);

  const switchBranch = useCallback(
    async (target: Branch): Promise<void> => {
      const { dev, gameFlagsRef, showToast } = opts.current;
      if (target === dev.branch || switching.current || gameBusy(gameFlagsRef.current)) return;
      switching.current = true;
      dev.setBranchBusy(true);
      try {
        await setBranch(target);
        if (!mounted.current) return;
        const label = tRef.current(CHANNEL_LABEL_KEYS[target]);
        showToast(tRef.current("settings.toast.branch_switched", { branch: label }));
        await reload();
      } catch (err) {
        if (mounted.current) showToast(errorText(err));
      } finally {
        switching.current = false;
        if (mounted.current) dev.setBranchBusy(false);
      }
    },
    [opts, tRef, mounted, reload],
  );

  return { switchBranch, reload };
}

export type Channels = ReturnType<typeof useChannels>;
