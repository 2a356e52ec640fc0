// Stand-in thumbnails for the fixture library: a symbol and a footprint drawn as
// SVG and a small isometric package rendering as PNG, so the page shows real
// pictures in the tests and screenshots. Each variant is tinted differently so
// a test (or a person looking at a screenshot) can tell them apart.
import zlib from 'node:zlib';

function xmlText(s) {
  return String(s).replace(/[<>&"']/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&#39;' })[c]);
}

function hashOf(s) {
  let h = 2166136261;
  for (const ch of s) { h ^= ch.codePointAt(0); h = Math.imul(h, 16777619) >>> 0; }
  return h;
}

const TINTS = {
  '': { body: '#ffffc2', line: '#840000', pin: '#840000' },
  altium: { body: '#e4ecff', line: '#1f3f8a', pin: '#1f3f8a' },
  fusion: { body: '#fbe7d4', line: '#8a4a12', pin: '#8a4a12' },
  pinmine: { body: '#dcf5e4', line: '#17663a', pin: '#17663a' },
  snapmagic: { body: '#f1e4fb', line: '#5b2a86', pin: '#5b2a86' },
};

export function symbolSvg(mpn, variant = '') {
  const t = TINTS[variant] || TINTS[''];
  const n = 3 + (hashOf(mpn) % 5); // pins per side
  const h = 20 + n * 14;
  const w = 120;
  const pins = [];
  for (let i = 0; i < n; i++) {
    const y = 18 + i * 14 + 7;
    pins.push(`<line x1="10" y1="${y}" x2="40" y2="${y}" stroke="${t.pin}" stroke-width="1.6"/>`);
    pins.push(`<line x1="${40 + w}" y1="${y}" x2="${70 + w}" y2="${y}" stroke="${t.pin}" stroke-width="1.6"/>`);
    pins.push(`<text x="44" y="${y + 3}" font-size="8" fill="${t.line}" font-family="monospace">P${i + 1}</text>`);
    pins.push(`<text x="${36 + w}" y="${y + 3}" font-size="8" fill="${t.line}" text-anchor="end" font-family="monospace">P${n + i + 1}</text>`);
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${80 + w} ${h + 26}" width="${80 + w}" height="${h + 26}">`
    + `<rect x="40" y="12" width="${w}" height="${h}" fill="${t.body}" stroke="${t.line}" stroke-width="2"/>`
    + pins.join('')
    + `<text x="${40 + w / 2}" y="${h + 24}" font-size="9" text-anchor="middle" fill="${t.line}" font-family="sans-serif">${xmlText(mpn)}${variant ? ' · ' + xmlText(variant) : ''}</text>`
    + '</svg>';
}

export function footprintSvg(mpn, variant = '') {
  const t = TINTS[variant] || TINTS[''];
  const n = 2 + (hashOf(mpn) % 4);
  const pads = [];
  for (let i = 0; i < n; i++) {
    const y = 20 + i * 22;
    pads.push(`<rect x="14" y="${y}" width="34" height="12" rx="2" fill="#c83434"/>`);
    pads.push(`<rect x="112" y="${y}" width="34" height="12" rx="2" fill="#c83434"/>`);
  }
  const h = 20 + n * 22 + 8;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 ${h + 10}" width="160" height="${h + 10}">`
    + `<rect width="160" height="${h + 10}" fill="#0d1a26"/>`
    + `<rect x="56" y="12" width="48" height="${h - 12}" fill="none" stroke="#e8e2a0" stroke-width="1.5"/>`
    + `<circle cx="62" cy="18" r="2.5" fill="#e8e2a0"/>`
    + pads.join('')
    + `<rect x="2" y="2" width="156" height="${h + 6}" fill="none" stroke="${t.line}" stroke-width="${variant ? 3 : 0}"/>`
    + '</svg>';
}

// --- a minimal PNG writer -------------------------------------------------
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function encodePng(w, h, rgba) {
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0;
    rgba.copy(raw, y * (w * 4 + 1) + 1, y * w * 4, (y + 1) * w * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr), pngChunk('IDAT', zlib.deflateSync(raw)), pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

function inside(poly, x, y) {
  let c = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i], [xj, yj] = poly[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) c = !c;
  }
  return c;
}

// An isometric box (the package) with a pin-1 dot; the axis changes the
// proportions and the colour of the top face so the renders differ.
export function iso3dPng(mpn, axis = 'z', large = false) {
  const s = large ? 2 : 1;
  const W = 160 * s, H = 120 * s;
  const px = Buffer.alloc(W * H * 4); // transparent
  const dims = { z: [70, 50, 16], yup: [50, 70, 16], xup: [16, 50, 70], xdown: [16, 50, 70], ydown: [50, 16, 70], zdown: [70, 50, 16] }[axis] || [70, 50, 16];
  const [a, b, c] = dims.map((v) => v * s);
  const cx = W / 2, cy = H / 2 + c / 2;
  const P = (x, y, z) => [cx + (x - y) * 0.866, cy + (x + y) * 0.5 - z];
  const top = [P(-a / 2, -b / 2, c), P(a / 2, -b / 2, c), P(a / 2, b / 2, c), P(-a / 2, b / 2, c)];
  const left = [P(-a / 2, b / 2, c), P(a / 2, b / 2, c), P(a / 2, b / 2, 0), P(-a / 2, b / 2, 0)];
  const right = [P(a / 2, -b / 2, c), P(a / 2, b / 2, c), P(a / 2, b / 2, 0), P(a / 2, -b / 2, 0)];
  const topColour = axis.endsWith('down') ? [120, 70, 60] : axis === 'z' ? [58, 62, 70] : [52, 70, 92];
  const faces = [[left, [34, 36, 41]], [right, [24, 26, 30]], [top, topColour]];
  const dot = P(-a / 2 + 8 * s, -b / 2 + 8 * s, c);
  const hue = hashOf(mpn) % 60;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      let col = null;
      for (const [poly, rgb] of faces) if (inside(poly, x + 0.5, y + 0.5)) col = rgb;
      if (col && Math.hypot(x - dot[0], y - dot[1]) < 3 * s) col = [230, 230, 220];
      if (!col) continue;
      const o = (y * W + x) * 4;
      px[o] = Math.min(255, col[0] + hue / 4); px[o + 1] = col[1]; px[o + 2] = col[2]; px[o + 3] = 255;
    }
  }
  return encodePng(W, H, px);
}

// The same PNG grown to exactly `size` bytes by a comment chunk before its
// end, so a fixture file can have the size the fixtures give it.
export function padPng(png, size) {
  const iend = png.length - 12;
  const need = size - png.length;
  if (need === 0) return png;
  if (need < 12 + 8) throw new Error(`a PNG of ${png.length} bytes cannot grow to ${size}`);
  const text = Buffer.concat([Buffer.from('Comment\0', 'latin1'), Buffer.alloc(need - 12 - 8, 0x20)]);
  return Buffer.concat([png.subarray(0, iend), pngChunk('tEXt', text), png.subarray(iend)]);
}
