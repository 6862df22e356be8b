import { useTranslation } from "react-i18next";
import type { Branch } from "../../../bridge";

const CHIPS: Partial<Record<Branch, { key: string; background: string; color: string }>> = {
  public_test: {
    key: "hero.branch_chip_public_test",
    background: "rgba(176,106,28,0.94)",
    color: "#fff7e8",
  },
  test: { key: "hero.branch_chip_test", background: "rgba(132,74,203,0.94)", color: "#e6f8ff" },
  dev: { key: "hero.branch_chip_dev", background: "rgba(21,95,125,0.92)", color: "#e6f8ff" },
};

/** Names the test branch the card installs and plays; nothing on the live branch. */
export function BranchChip({ branch }: { branch: Branch }) {
  const { t } = useTranslation();
  const chip = CHIPS[branch];
  if (!chip) return null;
  const text = t(chip.key);
  return (
    <span
      data-testid="hero-branch-chip"
      aria-label={text}
      className="shrink-0 rounded-md px-2 py-0.5 text-[10px] font-bold leading-4 tracking-[0.14em] shadow-[0_2px_8px_rgba(0,0,0,0.35)]"
      style={{ background: chip.background, color: chip.color }}
    >
      {text}
    </span>
  );
}
