#!/usr/bin/env node
// Builds the pet service with all its dependencies into one JavaScript file, which Node.js 18 or
// newer runs as it is, with nothing beside it and no network:
//
//   node service/bundle.mjs [OUTFILE]      (default build/service/vantrel-pet-service.mjs)
//
// Beside OUTFILE go OUTFILE.map (its source map) and OUTFILE.licenses.txt (the licences of the
// bundled packages). One file starts much sooner than the npm tree, where Node.js reads, resolves
// and compiles hundreds of modules. The file is a small loader followed by the service's code in
// a comment: the loader compiles that code through V8's code cache, kept in the user's cache
// folder, so that from the second start on the code is not compiled again (see LOADER).
import { createHash } from 'node:crypto';
import { chmod, mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const serviceDir = path.dirname(fileURLToPath(import.meta.url));
const outfile = path.resolve(
  process.argv[2] ?? path.join(serviceDir, '../build/service/vantrel-pet-service.mjs'),
);
const { version } = JSON.parse(await readFile(path.join(serviceDir, 'package.json'), 'utf8'));

const result = await esbuild.build({
  stdin: {
    contents: `import { main } from './src/cli.ts';\nmain(process.argv.slice(2)).then((code) => {\n  process.exitCode = code;\n});\n`,
    resolveDir: serviceDir,
    sourcefile: 'vantrel-pet-service.ts',
    loader: 'ts',
  },
  absWorkingDir: serviceDir,
  bundle: true,
  platform: 'node',
  // A function body for the loader to compile: CommonJS, with import() turned into require().
  format: 'cjs',
  supported: { 'dynamic-import': false },
  target: 'node18',
  outfile,
  write: false,
  // No white space or comments, simpler syntax: less to read at every start. Names stay as
  // written, so stack traces stay readable without the source map.
  minifyWhitespace: true,
  minifySyntax: true,
  legalComments: 'none',
  sourcemap: 'external',
  metafile: true,
  logLevel: 'warning',
});
if (result.warnings.length) process.exit(1);
const output = (ending) => result.outputFiles.find((f) => f.path.endsWith(ending)).text;

// esbuild leaves letters beyond ASCII as they are in regular expressions (the built-in brain's
// Chinese phrases). Escaped, the code is plain ASCII, which Node.js decodes and V8 scans faster.
// \uXXXX means the same UTF-16 unit in a string, template, regular expression or identifier.
// (On the lines that had such letters, the source map's columns after them are off.)
const code = output('.mjs').replace(
  /[^\x00-\x7f]/g,
  (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
);
// Inside the comment that carries the code, "*@@/" stands for "*/".
if (code.includes('*@@/')) throw new Error('the bundled code holds "*@@/"');
const hash = createHash('sha256').update(code).digest('hex').slice(0, 16);

// The loader. The code comes after it as a comment, which Node.js only skips over when it loads
// this module; the loader compiles it with V8's code cache of the same code (its hash in the
// name) and this Node.js, from $XDG_CACHE_HOME/vantrel-pet-service (default ~/.cache/...; on
// Windows %LOCALAPPDATA%\vantrel-pet-service). Without a cache, or one that V8 turns down, it
// compiles the code anew and, if the service still runs 2 s later (the start done), writes the
// cache for the next start. Cache files are written whole (renamed into place); any failure there
// only means compiling again next time.
const LOADER = `#!/usr/bin/env node
// vantrel-pet ${version}: the pet service and its dependencies in one file (Node.js 18 or newer);
// their licences are in ${path.basename(outfile)}.licenses.txt. This loader runs the code in
// the comment below it; service/bundle.mjs in the source tree builds the file and tells why.
import { mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const file = fileURLToPath(import.meta.url);
const text = readFileSync(file, 'latin1');
const start = text.indexOf('\\n/*@code\\n') + 9;
const code = text.slice(start, text.lastIndexOf('\\n*/\\n')).replaceAll('*@@/', '*/');
const xdgCache = process.env.XDG_CACHE_HOME;
const cacheDir =
  process.platform === 'win32'
    ? path.join(process.env.LOCALAPPDATA || path.join(os.homedir(), 'AppData', 'Local'), 'vantrel-pet-service')
    : path.join(xdgCache && path.isAbsolute(xdgCache) ? xdgCache : path.join(os.homedir(), '.cache'), 'vantrel-pet-service');
const cacheName = \`code-${hash}-\${process.version}-\${process.arch}.bin\`;
let cachedData;
try {
  cachedData = readFileSync(path.join(cacheDir, cacheName));
} catch {
  // none yet
}
// The wrapper takes the line before the code, so that stack traces give this file's lines. The
// code was written as ES modules: strict, as they are.
const script = new vm.Script(\`(function (exports, require, module, __filename, __dirname) {"use strict";\\n\${code}\\n})\`, {
  filename: file,
  lineOffset: text.slice(0, start).split('\\n').length - 2,
  cachedData,
});
if (cachedData === undefined || script.cachedDataRejected) {
  setTimeout(() => {
    try {
      mkdirSync(cacheDir, { recursive: true, mode: 0o700 });
      const temp = path.join(cacheDir, \`\${cacheName}.\${process.pid}.tmp\`);
      writeFileSync(temp, script.createCachedData());
      renameSync(temp, path.join(cacheDir, cacheName));
      for (const name of readdirSync(cacheDir)) {
        if (/^code-[0-9a-f]+-.*\\.bin$/.test(name) && !name.startsWith('code-${hash}-'))
          rmSync(path.join(cacheDir, name), { force: true });
      }
    } catch {
      // no cache: the next start compiles the code again
    }
  }, 2000).unref();
}
const module = { exports: {} };
script.runInThisContext()(module.exports, createRequire(file), module, file, path.dirname(file));
`;

await mkdir(path.dirname(outfile), { recursive: true });
const lines = LOADER.split('\n').length + 1; // the code's first line, counted from 1
const mapName = `${path.basename(outfile)}.map`;
await writeFile(
  outfile,
  `${LOADER}/*@code\n${code.replaceAll('*/', '*@@/')}\n*/\n//# sourceMappingURL=${mapName}\n`,
  { mode: 0o755 },
);
await chmod(outfile, 0o755);
// The map describes the code alone: shifted down to where the code is in the file.
const map = JSON.parse(output('.map'));
map.mappings = ';'.repeat(lines - 1) + map.mappings;
map.file = path.basename(outfile);
await writeFile(`${outfile}.map`, JSON.stringify(map));

// The licence of every bundled package, from its own folder.
const packages = new Set();
for (const input of Object.keys(result.metafile.inputs)) {
  const match = /^(.*node_modules\/(?:@[^/]+\/)?[^/]+)\//.exec(input);
  if (match) packages.add(path.resolve(serviceDir, match[1]));
}
const notices = [];
for (const dir of [...packages].sort()) {
  const manifest = JSON.parse(await readFile(path.join(dir, 'package.json'), 'utf8'));
  const licence = (await readdir(dir)).find((name) => /^(licen[cs]e|copying)(\.|$)/i.test(name));
  if (!licence) throw new Error(`${manifest.name} has no licence file in ${dir}`);
  const text = (await readFile(path.join(dir, licence), 'utf8')).trim();
  notices.push(`${manifest.name} ${manifest.version} (${manifest.license})\n\n${text}\n`);
}
await writeFile(`${outfile}.licenses.txt`, notices.join(`\n${'-'.repeat(72)}\n\n`));

console.log(
  `bundle: ${path.relative(process.cwd(), outfile)}, ${Math.round(code.length / 1024)} KiB of code,` +
    ` ${packages.size} packages`,
);
