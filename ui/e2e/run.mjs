// Runs every browser test in this folder against `$VELKIN_BINARY --headless`.
// Usage: VELKIN_BINARY=../build/src/app/velkin node e2e/run.mjs   (VELKIN_E2E_FILTER=<text> runs a subset)
import { readdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runAll } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
for (const file of readdirSync(here).filter((f) => f.endsWith('.e2e.mjs')).sort()) {
  await import(pathToFileURL(`${here}/${file}`).href);
}
process.exitCode = await runAll();
