import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  publicDir: 'static',
  base: '/',
  plugins: [svelte()],
  build: {
    outDir: '../build/web',
    emptyOutDir: true,
    assetsDir: '_app/immutable',
    // The pages run in WebKitGTK 2.50 and current Chromium only.
    target: 'es2022',
    rollupOptions: {
      input: {
        index: `${root}index.html`,
        panel: `${root}panel.html`,
        embed: `${root}embed/9orb/index.html`,
      },
    },
  },
  test: {
    root,
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
