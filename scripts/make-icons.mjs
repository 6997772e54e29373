#!/usr/bin/env node
// Draws the page icon and writes ui/public/favicon.webp (192 px) and ui/public/favicon.ico
// (16 and 32 px PNG images in an ICO container). Run from anywhere after `npm ci` in ui/:
//   node scripts/make-icons.mjs
// It uses the headless browser of the browser tests (CHROMIUM, default /usr/bin/chromium) to
// draw on a canvas, since the build machines carry no image tools.
import { writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(resolve(root, 'ui/package.json'));
const { chromium } = require('playwright-core');

/** Runs in the page: the icon at `size` px as a data URL of `type`. */
function draw({ size, type }) {
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  const s = size / 32;
  const gradient = ctx.createLinearGradient(0, 0, size, size);
  gradient.addColorStop(0, '#7c3aed');
  gradient.addColorStop(1, '#2563eb');
  ctx.fillStyle = gradient;
  ctx.beginPath();
  ctx.roundRect(0, 0, size, size, 7 * s);
  ctx.fill();
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 4 * s;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.beginPath();
  ctx.moveTo(9 * s, 9.5 * s);
  ctx.lineTo(16 * s, 23 * s);
  ctx.lineTo(23 * s, 9.5 * s);
  ctx.stroke();
  return canvas.toDataURL(type, 0.95);
}

function bytesOf(dataUrl, type) {
  const prefix = `data:${type};base64,`;
  if (!dataUrl.startsWith(prefix)) throw new Error(`the browser made no ${type} image`);
  return Buffer.from(dataUrl.slice(prefix.length), 'base64');
}

/** An ICO container of PNG images: ICONDIR (6 bytes), one 16-byte entry each, then the images. */
function icoOf(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0); // reserved
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(images.length, 4);
  let offset = 6 + 16 * images.length;
  const entries = images.map(({ size, png }) => {
    const e = Buffer.alloc(16);
    e.writeUInt8(size >= 256 ? 0 : size, 0); // width (0 means 256)
    e.writeUInt8(size >= 256 ? 0 : size, 1); // height
    e.writeUInt8(0, 2); // no palette
    e.writeUInt8(0, 3); // reserved
    e.writeUInt16LE(1, 4); // colour planes
    e.writeUInt16LE(32, 6); // bits per pixel
    e.writeUInt32LE(png.length, 8);
    e.writeUInt32LE(offset, 12);
    offset += png.length;
    return e;
  });
  return Buffer.concat([header, ...entries, ...images.map((i) => i.png)]);
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  const png = async (size) => bytesOf(await page.evaluate(draw, { size, type: 'image/png' }), 'image/png');
  const webp = bytesOf(await page.evaluate(draw, { size: 192, type: 'image/webp' }), 'image/webp');
  const ico = icoOf([
    { size: 16, png: await png(16) },
    { size: 32, png: await png(32) },
  ]);
  const out = resolve(root, 'ui/public');
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, 'favicon.ico'), ico);
  writeFileSync(resolve(out, 'favicon.webp'), webp);
  console.log(`favicon.ico ${ico.length} bytes, favicon.webp ${webp.length} bytes`);
} finally {
  await browser.close();
}
