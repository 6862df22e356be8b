/**
 * The toast window's root view. The window stays transparent; the toast stack mounts here.
 */
export function ToastView() {
  return <div className="pointer-events-none" data-view="toast" />;
}
