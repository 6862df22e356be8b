import { FlaskConical, LogIn } from "lucide-react";
import { useId, useRef, useState } from "react";
import type { FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText, playerLogin } from "../../../bridge";
import type { AccountSummary, Branch } from "../../../bridge";
import { useMountedRef } from "../../../lib/useMountedRef";
import { isBranchCredentialError } from "./loginError";
import type { Accounts } from "./useAccounts";
import { CloseButton } from "../../../components/CloseButton";
import { ModalShell } from "../../../components/ModalShell";

export interface LoginDialogProps {
  /** The dialog's open state, and the branch (its notice and error wording depend on it). */
  accounts: Accounts;
}

/** The sign-in dialog's layer (mounted only while accounts are available). */
export function LoginDialog({ accounts }: LoginDialogProps) {
  if (!accounts.loginOpen) return null;
  return (
    <LoginForm
      branch={accounts.branch}
      onClose={accounts.closeLogin}
      onLoggedIn={accounts.onLoggedIn}
    />
  );
}

interface LoginFormProps {
  branch: Branch;
  onClose: () => void;
  onLoggedIn: (account: AccountSummary) => void;
}

/**
 * The open dialog. It exists only while the dialog is shown, so closing it in any way drops
 * what was typed (the password included), the error line and the busy state.
 */
function LoginForm({ branch, onClose, onLoggedIn }: LoginFormProps) {
  const { t } = useTranslation();
  const mounted = useMountedRef();
  const titleId = useId();
  const emailId = useId();
  const passwordId = useId();
  const emailField = useRef<HTMLInputElement>(null);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submitting = useRef(false);

  const submit = async (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (submitting.current || email === "" || password === "") return;
    submitting.current = true;
    setError(null);
    setBusy(true);
    try {
      // The password goes exactly as typed: spaces in it are part of it.
      const account = await playerLogin(email.trim(), password);
      onLoggedIn(account);
    } catch (err) {
      if (!mounted.current) return;
      const text = errorText(err);
      setError(isBranchCredentialError(branch, text) ? t("login.non_prod_invalid") : text);
    } finally {
      submitting.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  // The notices name the channels as the channel selectors do, in the player's language.
  const channels = {
    prod: t("settings.branch.prod"),
    test: t("settings.branch.test"),
    dev: t("settings.branch.dev"),
  };
  const notice =
    branch === "prod"
      ? null
      : t(branch === "test" ? "login.test_notice" : "login.dev_notice", channels);
  const field =
    "w-full rounded-lg border border-vantorel-border-dim bg-vantorel-bg-darker px-3 py-2 text-sm text-vantorel-text placeholder:text-vantorel-text-muted/60 focus:border-vantorel-cyan focus:outline-none";

  return (
    <ModalShell
      onClose={onClose}
      initialFocus={emailField}
      labelledBy={titleId}
      className="fixed inset-0 z-[60] flex items-center justify-center p-4"
      backdropClassName="absolute inset-0 bg-black/60 backdrop-blur-sm"
      backdropTestId="login-backdrop"
      panelClassName="relative w-full max-w-sm rounded-2xl border border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark p-5 shadow-panel-lg focus:outline-none"
    >
      <div className="flex items-center justify-between gap-3">
        <h2 id={titleId} className="font-display text-xl text-vantorel-text">
          {t("login.title")}
        </h2>
        <CloseButton
          onClick={onClose}
          className="ecosystem-control-surface inline-flex h-8 w-8 items-center justify-center focus-visible:outline focus-visible:outline-2 focus-visible:outline-vantorel-cyan"
        />
      </div>
      <p className="mt-2 text-sm text-vantorel-text-dim">{t("login.subtitle")}</p>
      {notice && (
        <p className="mt-3 flex items-start gap-2 rounded-lg border border-amber-400/30 bg-amber-400/10 px-3 py-2 text-xs text-amber-100">
          <FlaskConical size={14} aria-hidden="true" className="mt-0.5 shrink-0" />
          <span>{notice}</span>
        </p>
      )}
      <form onSubmit={(e) => void submit(e)} className="mt-4 flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <label htmlFor={emailId} className="text-xs font-semibold text-vantorel-text-dim">
            {t("login.email")}
          </label>
          <input
            ref={emailField}
            id={emailId}
            type="email"
            autoComplete="username"
            required
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            className={field}
          />
        </div>
        <div className="flex flex-col gap-1">
          <label htmlFor={passwordId} className="text-xs font-semibold text-vantorel-text-dim">
            {t("login.password")}
          </label>
          <input
            id={passwordId}
            type="password"
            autoComplete="off"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            className={field}
          />
        </div>
        {error && (
          <p role="alert" className="break-words text-sm text-vantorel-pink">
            {error}
          </p>
        )}
        <button
          type="submit"
          disabled={busy || email === "" || password === ""}
          className="mt-1 inline-flex items-center justify-center gap-2 rounded-lg bg-vantorel-accent px-4 py-2 text-sm font-bold text-white transition-colors hover:bg-vantorel-accent-bright focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan disabled:cursor-default disabled:opacity-60 disabled:hover:bg-vantorel-accent"
        >
          <LogIn size={16} aria-hidden="true" />
          {busy ? t("login.signing_in") : t("login.submit")}
        </button>
      </form>
    </ModalShell>
  );
}
