// Makes the CommonJS twin of each ES module that Node's CommonJS entry
// points share with the web's: lib/NAME.mjs -> lib/NAME.cjs. The modules
// keep to the forms this handles, which it checks: `export function`,
// `export class`, `export const NAME =` and `import { ... } from "./x.mjs"`.
//
//   node scripts/cjs.mjs NAME...
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const lib = join(dirname(fileURLToPath(import.meta.url)), "..", "lib");

function convert(source, name) {
  const exported = [];
  let text = source.replace(/^import \{([^}]*)\} from "\.\/([\w-]+)\.mjs";$/gm, (_, names, from) => {
    return `const {${names}} = require("./${from}.cjs");`;
  });
  text = text.replace(/^export (function|class|const) (\w+)/gm, (_, kind, id) => {
    exported.push(id);
    return `${kind} ${id}`;
  });
  const left = text.match(/^\s*(import|export)\b.*$/m);
  if (left) throw new Error(`${name}.mjs: cannot turn into CommonJS: ${left[0]}`);
  return `"use strict";\n// Made from ${name}.mjs by scripts/cjs.mjs.\n${text}\nmodule.exports = { ${exported.join(", ")} };\n`;
}

for (const name of process.argv.slice(2)) {
  writeFileSync(join(lib, `${name}.cjs`), convert(readFileSync(join(lib, `${name}.mjs`), "utf8"), name));
}
