/** Starts a feature's event listeners; answers the function that ends them. */
export type Listen = () => () => void;

/**
 * Starts the listeners of several features, in the order given (the order in which the page
 * registers them with the back end), and answers the function that ends them all.
 */
export function listenAll(...listens: Listen[]): () => void {
  const stops = listens.map((listen) => listen());
  return () => stops.forEach((stop) => stop());
}
