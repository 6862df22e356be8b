import { useLayoutEffect, useState } from "react";
import type { KeyboardEvent, MouseEvent } from "react";
import type { ToastPayload } from "../../bridge";
import { useLatest } from "../../lib/useLatest";
import { toastStyleFor } from "./toastStyle";
import { CloseButton } from "../../components/CloseButton";

/** A card on screen: its payload and the key that tells it apart (chat, alert and test toasts all carry the id 0). */
export interface ToastEntry extends ToastPayload {
  key: number;
}

/** From a card's appearance to the start of its exit; also the run of its progress bar. */
export const TOAST_LIFETIME_MS = 6_000;
/** From the start of the exit to the card's removal (the last 60 ms of the slide are cut). */
export const TOAST_EXIT_MS = 240;
const SLIDE_MS = 300;

export interface ToastCardProps {
  toast: ToastEntry;
  onClick: (toast: ToastEntry) => void;
  onDone: (key: number) => void;
}

/** One toast: slides in from the right, lives six seconds with its bar running down, slides out. */
export function ToastCard({ toast, onClick, onDone }: ToastCardProps) {
  const [entered, setEntered] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const done = useLatest(onDone);
  const style = toastStyleFor(toast.category);
  const Icon = style.Icon;

  // Timers start in the commit that puts the card (or its exit) on screen, so the life counts
  // from the frame that shows it.
  useLayoutEffect(() => {
    // The first frame paints the card off to the right, so the change to "entered" slides it in.
    const frame = window.requestAnimationFrame(() => setEntered(true));
    const life = window.setTimeout(() => setLeaving(true), TOAST_LIFETIME_MS);
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(life);
    };
  }, []);

  useLayoutEffect(() => {
    if (!leaving) return;
    const timer = window.setTimeout(() => done.current(toast.key), TOAST_EXIT_MS);
    return () => window.clearTimeout(timer);
  }, [leaving, toast.key, done]);

  const shown = entered && !leaving;
  const running = entered && !leaving;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    // Keys pressed on the dismiss button are the button's own.
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onClick(toast);
    }
  };
  const dismiss = (e: MouseEvent<HTMLButtonElement>) => {
    e.stopPropagation();
    setLeaving(true);
  };

  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="toast-card"
      data-toast-key={toast.key}
      data-entered={entered}
      data-leaving={leaving}
      onClick={() => onClick(toast)}
      onKeyDown={onKeyDown}
      className="group relative w-[344px] cursor-pointer select-none overflow-hidden rounded-2xl border border-white/10 outline-none focus-visible:ring-2 focus-visible:ring-white/40"
      style={{
        background: "linear-gradient(to bottom right, #332a5b, #241c43)",
        // Kept within the stack's 12 px padding: the window ends there, and a larger shadow
        // would be cut off along the window's edge into a visible grey box.
        boxShadow: "0 6px 12px -6px rgba(0, 0, 0, 0.75)",
        transform: shown ? "translateX(0)" : "translateX(120%)",
        opacity: shown ? 1 : 0,
        transition: `transform ${SLIDE_MS}ms ease-out, opacity ${SLIDE_MS}ms ease-out`,
      }}
    >
      <div
        aria-hidden="true"
        className="pointer-events-none absolute h-24 w-24 rounded-full"
        style={{ left: -16, top: -20, background: style.glow, opacity: 0.45, filter: "blur(40px)" }}
      />
      <div className="relative flex gap-3 px-4 py-[14px]">
        <div
          className="mt-0.5 flex h-10 w-10 shrink-0 items-center justify-center rounded-xl ring-1 ring-inset ring-white/10"
          style={{ background: style.iconBg, color: style.iconText }}
        >
          <Icon size={18} strokeWidth={2} aria-hidden="true" />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5">
            <span
              aria-hidden="true"
              className="h-1.5 w-1.5 rounded-full"
              style={{ background: style.dot }}
            />
            <span
              className="text-[10px] font-bold uppercase tracking-[0.14em]"
              style={{ color: style.eyebrow }}
            >
              Vantorel
            </span>
          </div>
          <p className="truncate pr-4 text-[15px] font-semibold leading-tight text-vantorel-text">
            {toast.title}
          </p>
          <p className="mt-1 line-clamp-2 text-[13px] text-vantorel-text-muted">{toast.body}</p>
        </div>
      </div>
      <CloseButton
        labelKey="common.dismiss"
        onClick={dismiss}
        className="absolute right-2 top-2 flex h-6 w-6 items-center justify-center rounded-md text-vantorel-text-muted/70 opacity-0 transition-opacity hover:bg-white/10 hover:text-vantorel-text focus-visible:opacity-100 group-hover:opacity-100"
        iconSize={13}
        strokeWidth={2.4}
      />
      <div aria-hidden="true" className="absolute inset-x-0 bottom-0 h-[2.5px] bg-white/[0.06]">
        <div
          data-testid="toast-progress"
          className="h-full"
          style={{
            background: style.bar,
            width: running ? "0%" : "100%",
            transition: running ? `width ${TOAST_LIFETIME_MS}ms linear` : "none",
          }}
        />
      </div>
    </div>
  );
}
