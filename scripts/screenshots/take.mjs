// Loads the picture-taking run (TypeScript, sharing the desktop tests' helpers) through Vite's
// module runner and starts it. Run by scripts/take-screenshots inside a desktop session.
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const file = fileURLToPath(new URL('./main.ts', import.meta.url));
const { module } = await runnerImport(file, { configFile: false, logLevel: 'error' });
process.exitCode = await module.takeScreenshots(process.argv.slice(2));
