import { useEffect, useRef } from "react";
import type { ReactNode, RefObject } from "react";
import { useLayer } from "../lib/useLayer";
import type { LayerOptions } from "../lib/useLayer";

export interface ModalShellProps {
  /** Shown and holding the focus; a shell that stays mounted while closed (the drawer) says so. */
  open?: boolean;
  /** The backdrop's click, Escape (unless onEscape says otherwise) and dismissLayers. */
  onClose: () => void;
  onEscape?: () => void;
  /** What dismissLayers may spare (LayerOptions.name). */
  name?: string;
  initialFocus?: LayerOptions["initialFocus"];
  /** The dialog's name: the id of its title, or a text. */
  labelledBy?: string;
  label?: string;
  describedBy?: string;
  /** The page behind keeps still while the dialog is open. */
  lockScroll?: boolean;
  /** The whole layer over the window (its place in the stacking order, how it lays out). */
  className: string;
  backdropClassName: string;
  backdropTestId?: string;
  /** The dialog box itself. */
  panelClassName: string;
  panelRef?: RefObject<HTMLElement>;
  /** The dialog box's element (a drawer is an aside). */
  panelAs?: "div" | "aside";
  children: ReactNode;
}

/** While open, the document does not scroll; its overflow is put back as it was on closing. */
function useScrollLock(active: boolean) {
  useEffect(() => {
    if (!active) return;
    const before = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = before;
    };
  }, [active]);
}

/**
 * The frame of every modal dialog and drawer of the main page: a layer over the window with a
 * backdrop that closes it, and a modal dialog box that takes the focus, keeps Tab inside,
 * closes on Escape as the top layer, and gives the focus back where it was.
 */
export function ModalShell(props: ModalShellProps) {
  const { open = true, onClose, lockScroll = false } = props;
  const own = useRef<HTMLElement>(null);
  const panel = props.panelRef ?? own;
  const Panel = (props.panelAs ?? "div") as "div";
  // A shell kept while closed is inert; made live before the layer moves the focus into it.
  useEffect(() => {
    if (panel.current) panel.current.inert = !open;
  }, [open, panel]);
  useScrollLock(open && lockScroll);
  useLayer(open, panel, {
    onEscape: props.onEscape ?? onClose,
    onDismiss: onClose,
    name: props.name,
    initialFocus: props.initialFocus,
  });
  return (
    <div className={props.className}>
      <div
        aria-hidden="true"
        data-testid={props.backdropTestId}
        onClick={onClose}
        className={props.backdropClassName}
      />
      <Panel
        ref={panel as RefObject<HTMLDivElement>}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.labelledBy}
        aria-label={props.label}
        aria-describedby={props.describedBy}
        aria-hidden={open ? undefined : true}
        tabIndex={-1}
        className={props.panelClassName}
      >
        {props.children}
      </Panel>
    </div>
  );
}
