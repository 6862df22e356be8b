import { ShieldCheck } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import type { FormEvent } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { errorText, unlockDevMode } from "../../../bridge";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import { CloseButton } from "../../../components/CloseButton";
import { ModalShell } from "../../../components/ModalShell";

/** The password field takes the focus this long after the dialog opens. */
export const UNLOCK_FOCUS_DELAY_MS = 50;

export interface DevUnlockDialogProps {
  open: boolean;
  onClose: () => void;
  onUnlocked: () => void;
}

/**
 * The developer unlock dialog, above everything. Mounted only while open, so every opening
 * starts with an empty field and no error, and closing forgets what was typed.
 */
export function DevUnlockDialog(props: DevUnlockDialogProps) {
  if (!props.open) return null;
  return createPortal(<UnlockForm {...props} />, document.body);
}

function UnlockForm(props: DevUnlockDialogProps) {
  const { t } = useTranslation();
  const mounted = useMountedRef();
  const titleId = useId();
  const bodyId = useId();
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submitting = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  const onUnlocked = useLatest(props.onUnlocked);

  useEffect(() => {
    const timer = window.setTimeout(() => field.current?.focus(), UNLOCK_FOCUS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (password === "" || submitting.current) return;
    submitting.current = true;
    setBusy(true);
    setError(null);
    try {
      // Sent exactly as typed: a password may begin or end with white space.
      const accepted = await unlockDevMode(password);
      // The back end is unlocked now, also when the dialog was closed meanwhile: the drawer
      // must show it (its handler outlives this form).
      if (accepted === true) {
        onUnlocked.current();
        return;
      }
      if (mounted.current) setError(t("settings.dev_mode.invalid_password"));
    } catch (err) {
      if (!mounted.current) return;
      const text = errorText(err);
      setError(text.includes("not available") ? t("settings.dev_mode.unavailable") : text);
    } finally {
      submitting.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  return (
    // Escape closes this dialog only: it is the top layer, above the drawer.
    <ModalShell
      onClose={props.onClose}
      initialFocus="none"
      labelledBy={titleId}
      describedBy={bodyId}
      className="fixed inset-0 z-[60] flex items-center justify-center"
      backdropClassName="absolute inset-0 bg-black/60 backdrop-blur-sm"
      backdropTestId="unlock-backdrop"
      panelClassName="relative w-[400px] max-w-[90vw] rounded-2xl border border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark p-5 shadow-panel-lg outline-none"
    >
      <div className="flex items-start gap-3">
        <ShieldCheck size={22} aria-hidden="true" className="mt-0.5 shrink-0 text-vantorel-cyan" />
        <div className="flex-1">
          <h2 id={titleId} className="font-display text-lg text-vantorel-text">
            {t("settings.dev_mode.unlock_title")}
          </h2>
          <p id={bodyId} className="mt-1 text-sm text-vantorel-text-muted">
            {t("settings.dev_mode.unlock_body")}
          </p>
        </div>
        <CloseButton
          onClick={props.onClose}
          className="ecosystem-control-surface inline-flex h-8 w-8 shrink-0 items-center justify-center"
          iconSize={14}
        />
      </div>
      <form className="mt-4 flex flex-col gap-3" onSubmit={(e) => void submit(e)}>
        <input
          ref={field}
          type="password"
          name="developer-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          placeholder={t("settings.dev_mode.password_placeholder")}
          aria-label={t("settings.dev_mode.password_placeholder")}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          disabled={busy}
          className="h-10 rounded-lg border border-vantorel-border-dim bg-vantorel-bg-darker px-3 text-sm text-vantorel-text placeholder:text-vantorel-text-muted focus:border-vantorel-cyan focus:outline-none disabled:opacity-60"
        />
        {error && (
          <p role="alert" className="text-sm text-red-300">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={props.onClose}
            disabled={busy}
            className="ecosystem-control-surface rounded-lg px-3 py-1.5 text-sm disabled:opacity-60"
          >
            {t("settings.confirm.cancel")}
          </button>
          <button
            type="submit"
            disabled={busy || password === ""}
            className="rounded-lg bg-vantorel-accent px-3 py-1.5 text-sm font-semibold text-white hover:bg-vantorel-accent-bright disabled:cursor-default disabled:opacity-60 disabled:hover:bg-vantorel-accent"
          >
            {t("settings.dev_mode.unlock_button")}
          </button>
        </div>
      </form>
    </ModalShell>
  );
}
