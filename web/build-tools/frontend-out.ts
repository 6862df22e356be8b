import path from "node:path";

// Where the built front end goes: the build folder's frontend/dist, never the source tree. The
// launcher's build names its own folder through VANTOREL_FRONTEND_OUT; a plain `npm run build`
// writes to the default build folder (build/ at the repository's top).
export function frontendOutDir(webDir: string): string {
  return process.env.VANTOREL_FRONTEND_OUT ?? path.resolve(webDir, "../build/frontend/dist");
}
