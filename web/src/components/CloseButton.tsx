import { X } from "lucide-react";
import { forwardRef } from "react";
import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";

export interface CloseButtonProps {
  onClick: (e: MouseEvent<HTMLButtonElement>) => void;
  className: string;
  iconSize?: number;
  strokeWidth?: number;
  /** "Close" for a dialog, drawer, panel or overlay; "Dismiss" for a notice (banner, toast). */
  labelKey?: "common.close" | "common.dismiss";
}

/**
 * The one dismiss button of the page: the X icon, named and titled "Close" (or "Dismiss") in
 * the current language. Its look (size, surface, place) is the caller's.
 */
export const CloseButton = forwardRef<HTMLButtonElement, CloseButtonProps>(function CloseButton(
  { onClick, className, iconSize = 16, strokeWidth, labelKey = "common.close" },
  ref,
) {
  const { t } = useTranslation();
  const label = t(labelKey);
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={className}
    >
      <X size={iconSize} strokeWidth={strokeWidth} aria-hidden="true" />
    </button>
  );
});
