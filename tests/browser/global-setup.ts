import { cp, mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { startStaticServer, webBuild } from './support.mjs';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
  }
}

const harnessSource = fileURLToPath(new URL('./harness/', import.meta.url));

/** Bundles the test harness, then serves build/web with the harness under /__harness/. */
export default async function setup(project: TestProject) {
  try {
    await stat(join(webBuild, 'embed/9orb/index.html'));
  } catch {
    throw new Error('build/web is missing: run `npx vite build --config web/vite.config.ts` first');
  }
  const harness = await mkdtemp(join(tmpdir(), 'vantrel-harness-'));
  await build({
    configFile: false,
    root: harnessSource,
    publicDir: false,
    logLevel: 'warn',
    plugins: [svelte({ configFile: false, compilerOptions: { css: 'injected' } })],
    build: {
      outDir: harness,
      emptyOutDir: true,
      minify: false,
      target: 'es2022',
      lib: {
        entry: join(harnessSource, 'entry.ts'),
        formats: ['es'],
        fileName: () => 'harness.js',
      },
    },
  });
  await cp(join(harnessSource, 'index.html'), join(harness, 'index.html'));

  const server = await startStaticServer({ '/': webBuild, '/__harness/': harness });
  project.provide('baseUrl', server.url);
  return async () => {
    await server.close();
    await rm(harness, { recursive: true, force: true });
  };
}
