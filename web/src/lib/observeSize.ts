/**
 * Calls `fn` now and again whenever `el` changes size; answers the function that stops it (an
 * effect's clean-up). Where the page has no ResizeObserver, `fn` runs once.
 */
export function observeSize(el: Element, fn: () => void): () => void {
  fn();
  if (typeof ResizeObserver === "undefined") return () => {};
  const observer = new ResizeObserver(fn);
  observer.observe(el);
  return () => observer.disconnect();
}
