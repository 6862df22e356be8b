/** The thin bar along the bottom edge of the status box while an install or update runs. */
export function ProgressBar({ percent }: { percent: number }) {
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percent)}
      className="absolute inset-x-0 bottom-0 h-1.5 bg-white/10"
    >
      <div
        data-testid="hero-progress-fill"
        className="h-full bg-gradient-to-r from-vantorel-pink via-vantorel-accent-bright to-vantorel-cyan shadow-[0_0_12px_rgba(139,144,255,0.7)] transition-[width] duration-300 ease-out motion-reduce:transition-none"
        style={{ width: `${percent}%` }}
      />
    </div>
  );
}
