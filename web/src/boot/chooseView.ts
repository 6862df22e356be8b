export type ViewName = "main" | "toast";

/**
 * The view a page load renders: the toast view when the address has the query parameter `view`
 * with the value "toast" or a fragment that contains "toast", otherwise the main view.
 */
export function chooseView(location: Pick<Location, "search" | "hash">): ViewName {
  if (new URLSearchParams(location.search).get("view") === "toast") return "toast";
  if (location.hash.includes("toast")) return "toast";
  return "main";
}
