// Deno: the module is loaded from beside the package as it is imported.
import { init } from "./web.mjs";

await init();
export * from "./web.mjs";
