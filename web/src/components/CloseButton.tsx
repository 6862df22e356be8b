import { X } from "lucide-react";
import { forwardRef } from "react";
import { useTranslation } from "react-i18next";

/**
 * The "Close" button of a dialog, drawer or panel: the X icon, named and titled "Close" in the
 * current language. Its look (size, surface, place) is the caller's.
 */
export const CloseButton = forwardRef<
  HTMLButtonElement,
  { onClick: () => void; className: string; iconSize?: number }
>(function CloseButton({ onClick, className, iconSize = 16 }, ref) {
  const { t } = useTranslation();
  return (
    <button
      ref={ref}
      type="button"
      aria-label={t("common.close")}
      title={t("common.close")}
      onClick={onClick}
      className={className}
    >
      <X size={iconSize} aria-hidden="true" />
    </button>
  );
});
