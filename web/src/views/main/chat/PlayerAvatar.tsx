import { useTranslation } from "react-i18next";
import { avatarColour, avatarInitials } from "./avatar";

/** A round avatar from the player's id and name, with the in-game dot when that is known. */
export function PlayerAvatar(props: {
  id: number;
  name: string | null;
  size: number;
  online?: boolean;
}) {
  const { i18n } = useTranslation();
  const { id, name, size, online } = props;
  const colour = avatarColour(id);
  const dot = Math.max(8, 0.28 * size);
  return (
    <span
      aria-hidden="true"
      className="relative inline-flex shrink-0"
      style={{ width: size, height: size }}
    >
      <span
        className="flex h-full w-full select-none items-center justify-center rounded-full font-display text-white"
        style={{
          background: `linear-gradient(140deg, ${colour}, ${colour}99)`,
          fontSize: 0.4 * size,
          ...(online === false ? { opacity: 0.5, filter: "saturate(0.5)" } : {}),
        }}
      >
        {avatarInitials(name, id, i18n.language)}
      </span>
      {online !== undefined && (
        <span
          className={`absolute bottom-0 right-0 rounded-full ${
            online
              ? "bg-vantorel-cyan shadow-[0_0_6px_rgba(28,210,254,0.85)]"
              : "bg-vantorel-bg-darker ring-2 ring-vantorel-text-muted/50"
          }`}
          style={{ width: dot, height: dot }}
        />
      )}
    </span>
  );
}
