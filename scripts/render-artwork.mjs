#!/usr/bin/env node
// Renders the program's icons and the pet package's artwork from the jellyfish
// figure itself: the built embed page (build/web) draws one frame at a fixed
// time in headless Chromium, and the frames are cropped and composed into PNGs.
//
//   npx vite build --config web/vite.config.ts && node scripts/render-artwork.mjs [PREFIX]
//
// Writes web/static/favicon.png, web/static/icons/*.png, web/static/generated/*.png
// and the installed icons packaging/icons/hicolor/*/apps/com.vantrel.pet.png;
// with a PREFIX, only the files whose path starts with it.

import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import {
  launchChromium,
  repoRoot,
  startStaticServer,
  webBuild,
} from '../tests/browser/support.mjs';

/** The moment of the animation that every picture shows, in seconds. */
const POSE_TIME = 9.6;
/** Device pixel ratio of the rendered frames: 150 x 184 CSS px become 900 x 1104 pixels. */
const RATIO = 6;

const PET_COLOR = '#92ecff';
const PACKAGE_COLOR = '#a7f4cf';
const MOODS = ['neutral', 'happy', 'grumpy', 'sleepy', 'excited'];

/** The sizes of the hicolor icon theme that desktops look for. */
const HICOLOR_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];

/** What to write: an output path (from the repository root), its size and how to compose it. */
const OUTPUTS = [
  { path: 'web/static/favicon.png', size: [32, 32], backdrop: 'tile', color: PET_COLOR },
  { path: 'web/static/icons/vantrel-pet.png', size: [256, 256], backdrop: 'tile', color: PET_COLOR },
  { path: 'web/static/icons/vantrel-pet-tray.png', size: [64, 64], backdrop: 'tile', color: PET_COLOR },
  ...HICOLOR_SIZES.map((size) => ({
    path: `packaging/icons/hicolor/${size}x${size}/apps/com.vantrel.pet.png`,
    size: [size, size],
    backdrop: 'tile',
    color: PET_COLOR,
  })),
  { path: 'web/static/generated/9orb-avatar.png', size: [256, 256], backdrop: 'disc', color: PACKAGE_COLOR },
  { path: 'web/static/generated/9orb-logo.png', size: [512, 512], backdrop: 'none', color: PACKAGE_COLOR },
  {
    path: 'web/static/generated/9orb-studio-icon.png',
    size: [128, 128],
    backdrop: 'tile',
    color: PACKAGE_COLOR,
  },
  {
    path: 'web/static/generated/9orb-figure.png',
    size: [300, 368],
    backdrop: 'none',
    color: PACKAGE_COLOR,
    whole: true,
    particles: true,
  },
];

/** Installed before the page's scripts: the page's frames run only when asked. */
function captureFrames() {
  const queue = [];
  window.__frames = queue;
  window.requestAnimationFrame = (callback) => queue.push(callback);
  window.cancelAnimationFrame = () => {};
}

/** One frame of the figure as a PNG data URL of its whole backing store. */
async function renderFigure(browser, baseUrl, { color, mood = 'neutral', particles = false }) {
  const context = await browser.newContext({ deviceScaleFactor: RATIO });
  await context.addInitScript(captureFrames);
  const page = await context.newPage();
  const query = new URLSearchParams({ color, mood, particles: particles ? '1' : '0', sound: '0' });
  await page.goto(`${baseUrl}/embed/9orb/?${query}`);
  await page.waitForFunction(() => window.__frames?.length > 0);
  const url = await page.evaluate((time) => {
    window.__frames.shift()(time * 1000);
    return document.querySelector('canvas').toDataURL('image/png');
  }, POSE_TIME);
  await context.close();
  return url;
}

/**
 * Composes figures into one picture in the page: crops each to its visible
 * pixels (unless `whole`), fits it into its cell over the backdrop.
 */
function compose({ figures, width, height, backdrop, whole }) {
  const load = (src) =>
    new Promise((done, fail) => {
      const image = new Image();
      image.onload = () => done(image);
      image.onerror = fail;
      image.src = src;
    });

  /** The box of pixels whose alpha is above a faint glow. */
  function visibleBox(image) {
    const probe = document.createElement('canvas');
    probe.width = image.width;
    probe.height = image.height;
    const ctx = probe.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const { data } = ctx.getImageData(0, 0, image.width, image.height);
    let [left, top, right, bottom] = [image.width, image.height, 0, 0];
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        if (data[(y * image.width + x) * 4 + 3] > 40) {
          left = Math.min(left, x);
          right = Math.max(right, x);
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
    }
    return { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
  }

  function paintBackdrop(ctx) {
    if (backdrop === 'none') return;
    const sea = ctx.createRadialGradient(
      width * 0.5,
      height * 0.34,
      0,
      width * 0.5,
      height * 0.5,
      width * 0.72,
    );
    sea.addColorStop(0, '#15506a');
    sea.addColorStop(0.55, '#0a2a3b');
    sea.addColorStop(1, '#041019');
    ctx.fillStyle = sea;
    ctx.beginPath();
    if (backdrop === 'disc') ctx.arc(width / 2, height / 2, width / 2, 0, Math.PI * 2);
    else ctx.roundRect(0, 0, width, height, width * 0.22);
    ctx.fill();
  }

  return Promise.all(figures.map(load)).then((images) => {
    const out = document.createElement('canvas');
    out.width = width;
    out.height = height;
    const ctx = out.getContext('2d');
    ctx.imageSmoothingQuality = 'high';
    paintBackdrop(ctx);
    const cell = width / images.length;
    const margin = backdrop === 'none' ? 0.04 : 0.12;
    images.forEach((image, i) => {
      const box = whole
        ? { x: 0, y: 0, width: image.width, height: image.height }
        : visibleBox(image);
      const room = { width: cell * (1 - 2 * margin), height: height * (1 - 2 * margin) };
      const fit = whole
        ? cell / box.width
        : Math.min(room.width / box.width, room.height / box.height);
      const w = box.width * fit;
      const h = box.height * fit;
      ctx.drawImage(
        image,
        box.x,
        box.y,
        box.width,
        box.height,
        i * cell + (cell - w) / 2,
        (height - h) / 2,
        w,
        h,
      );
    });
    return out.toDataURL('image/png');
  });
}

async function writePng(path, dataUrl) {
  const file = join(repoRoot, path);
  await mkdir(dirname(file), { recursive: true });
  await writeFile(file, Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'));
  console.log(`wrote ${path}`);
}

const only = process.argv[2] ?? '';

const server = await startStaticServer({ '/': webBuild });
const browser = await launchChromium();
try {
  const composer = await browser.newPage();
  await composer.goto(`${server.url}/pet-packages/9orb/manifest.json`);
  const outputs = [
    ...OUTPUTS,
    {
      path: 'web/static/generated/9orb-moods.png',
      size: [750, 184],
      backdrop: 'none',
      color: PACKAGE_COLOR,
      moods: MOODS,
    },
  ];
  for (const output of outputs.filter(({ path }) => path.startsWith(only))) {
    const moods = output.moods ?? ['neutral'];
    const figures = [];
    for (const mood of moods) {
      figures.push(await renderFigure(browser, server.url, { ...output, mood }));
    }
    const [width, height] = output.size;
    const png = await composer.evaluate(compose, {
      figures,
      width,
      height,
      backdrop: output.backdrop,
      whole: output.whole ?? false,
    });
    await writePng(output.path, png);
  }
} finally {
  await browser.close();
  await server.close();
}
