import { TriangleAlert } from "lucide-react";
import type { Branch } from "../../../bridge";

/** One channel of a selector, with the colours it takes while selected. */
export interface ChannelOption {
  value: Branch;
  label: string;
  selectedStyle?: { background: string; color: string };
}

/**
 * The radio buttons of a channel selector. The current channel is selected and cannot be pressed
 * again; all are held while a switch runs or the game is busy.
 */
export function ChannelButtons(props: {
  label: string;
  options: ChannelOption[];
  current: Branch;
  busy: boolean;
  onSwitch: (branch: Branch) => void;
  className?: string;
}) {
  return (
    <div role="radiogroup" aria-label={props.label} className={props.className}>
      {props.options.map((option) => {
        const selected = option.value === props.current;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={selected}
            disabled={selected || props.busy}
            onClick={() => props.onSwitch(option.value)}
            style={selected ? option.selectedStyle : undefined}
            className={`rounded-lg px-3 py-1.5 text-sm font-semibold transition-colors focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan disabled:cursor-default ${
              selected
                ? option.selectedStyle
                  ? ""
                  : "bg-vantorel-accent text-white"
                : "text-vantorel-text-dim hover:bg-vantorel-panel-hover hover:text-vantorel-text disabled:opacity-60 disabled:hover:bg-transparent"
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

/** The warning under a selector for an unstable channel. */
export function ChannelHint(props: { text: string }) {
  return (
    <p className="flex items-start gap-2 text-xs text-amber-300">
      <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
      <span>{props.text}</span>
    </p>
  );
}
