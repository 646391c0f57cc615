// Draws the four brand pictures of the bundle (original artwork: a violet tile with a stroked "K"
// and a live dot) and writes them as PNG files. Run with `npm run brand` after changing the art.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const out = new URL('../public/assets/brand/', import.meta.url);

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((size * 4 + 1) * size);
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Signed distances in a unit square (0..1), negative inside.
function roundBox(x, y, half, radius) {
  const qx = Math.abs(x - 0.5) - half + radius;
  const qy = Math.abs(y - 0.5) - half + radius;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
}
function capsule(x, y, ax, ay, bx, by, r) {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const h = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * h, py - dy * h) - r;
}
const mix = (a, b, t) => a + (b - a) * t;
const over = (dst, src, a) => dst.map((d, i) => mix(d, src[i], a));

function draw(size, { tile, rounded, stroke }) {
  const buf = Buffer.alloc(size * size * 4);
  const ss = 4; // supersampling per axis
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let acc = [0, 0, 0, 0];
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const x = (px + (sx + 0.5) / ss) / size;
          const y = (py + (sy + 0.5) / ss) / size;
          let rgb = [0, 0, 0];
          let alpha = 0;
          const inTile = tile === 'full' ? -1 : roundBox(x, y, 0.46, rounded);
          if (inTile <= 0) {
            // Diagonal violet-to-magenta gradient with a soft highlight at the upper corner.
            const t = Math.min(1, Math.max(0, (x + y) / 2));
            rgb = [mix(92, 196, t), mix(52, 38, t), mix(214, 170, t)];
            const glow = Math.max(0, 1 - Math.hypot(x - 0.25, y - 0.2) / 0.6);
            rgb = over(rgb, [255, 255, 255], glow * 0.18);
            alpha = 1;
            const w = stroke;
            const k = Math.min(
              capsule(x, y, 0.36, 0.27, 0.36, 0.73, w),
              capsule(x, y, 0.38, 0.52, 0.63, 0.27, w),
              capsule(x, y, 0.45, 0.45, 0.64, 0.73, w),
            );
            if (k <= 0) rgb = [250, 246, 255];
            const dot = Math.hypot(x - 0.7, y - 0.5) - stroke * 0.95;
            if (dot <= 0) rgb = [255, 214, 102];
          }
          acc = [acc[0] + rgb[0] * alpha, acc[1] + rgb[1] * alpha, acc[2] + rgb[2] * alpha, acc[3] + alpha];
        }
      }
      const n = ss * ss;
      const a = acc[3] / n;
      const i = (py * size + px) * 4;
      buf[i] = a ? Math.round(acc[0] / acc[3]) : 0;
      buf[i + 1] = a ? Math.round(acc[1] / acc[3]) : 0;
      buf[i + 2] = a ? Math.round(acc[2] / acc[3]) : 0;
      buf[i + 3] = Math.round(a * 255);
    }
  }
  return png(size, buf);
}

const files = {
  'kavro-logo.png': draw(160, { tile: 'round', rounded: 0.12, stroke: 0.055 }),
  'kavro-app-icon.png': draw(256, { tile: 'round', rounded: 0.18, stroke: 0.055 }),
  'kavro-menu-icon.png': draw(64, { tile: 'round', rounded: 0.14, stroke: 0.065 }),
  'kavro-app-full-icon.png': draw(512, { tile: 'full', rounded: 0, stroke: 0.05 }),
};
for (const [name, data] of Object.entries(files)) {
  writeFileSync(new URL(name, out), data);
  console.log(`wrote ${name} (${data.length} bytes)`);
}
