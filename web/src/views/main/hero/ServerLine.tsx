import { useTranslation } from "react-i18next";

/** The server status poll's state as the card shows it. */
export type ServerStatusLine = "checking" | "online" | "offline";

const DOT: Record<ServerStatusLine, string> = {
  online: "bg-emerald-400 shadow-[0_0_8px_rgba(52,211,153,0.8)]",
  offline: "bg-rose-500 shadow-[0_0_8px_rgba(244,63,94,0.7)]",
  checking: "bg-amber-400 animate-pulse motion-reduce:animate-none",
};

/** The game server's state, and while it is up, how many players are in game. */
export function ServerLine({
  serverStatus,
  playerCount,
}: {
  serverStatus: ServerStatusLine;
  playerCount: number | null;
}) {
  const { t } = useTranslation();
  const state = serverStatus in DOT ? serverStatus : "checking";
  return (
    <div
      data-testid="hero-server"
      data-state={state}
      title={t("hero.server.tooltip")}
      className="mt-1 flex min-w-0 items-center gap-2 text-xs text-vantorel-text-dim"
    >
      <span aria-hidden="true" className={`h-2 w-2 shrink-0 rounded-full ${DOT[state]}`} />
      <span className="truncate">{t(`hero.server.${state}`)}</span>
      {state === "online" && playerCount !== null && (
        <>
          <span aria-hidden="true" className="text-vantorel-text-muted/70">
            ·
          </span>
          <span className="truncate font-semibold text-vantorel-cyan">
            {t("hero.server.players", { count: playerCount })}
          </span>
        </>
      )}
    </div>
  );
}
