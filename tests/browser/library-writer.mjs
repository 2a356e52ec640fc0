// Writes the fixture chips of fixtures.mjs out as a library on disk, the way
// the program and its sibling tools leave one: every file at the size the
// fixtures give it, side files holding the values the fixtures name, real
// pictures for the thumbnails, and content that passes the validation
// report's checks (a "%PDF" datasheet, an ISO-10303 STEP file).
import fs from 'node:fs';
import path from 'node:path';
import { FILE_MTIME } from './fixtures.mjs';
import { footprintSvg, iso3dPng, padPng, symbolSvg } from './thumbs.mjs';

// A KiCad footprint of eight pads with pad 1 at the given corner ("NW", …).
function footprint(mpn, corner) {
  const sx = corner.endsWith('W') ? -1 : 1;
  const sy = corner.startsWith('N') ? -1 : 1;
  const pads = [];
  for (let i = 0; i < 4; i++) {
    pads.push([String(i + 1), sx * 2.5, sy * (1.905 - i * 1.27)]);
    pads.push([String(8 - i), -sx * 2.5, sy * (1.905 - i * 1.27)]);
  }
  return `(footprint "${mpn}" (layer "F.Cu")\n`
    + pads.map(([n, x, y]) => `  (pad "${n}" smd rect (at ${x.toFixed(3)} ${y.toFixed(3)}) (size 1.5 0.6) (layers "F.Cu"))\n`).join('')
    + ')\n';
}

function tallyResult(t) {
  const axes = [];
  for (let i = 0; i < t.agree; i++) axes.push({ axis: `a${axes.length}`, verdict: 'agree' });
  for (let i = 0; i < t.disagree; i++) axes.push({ axis: `a${axes.length}`, verdict: 'disagree' });
  while (axes.length < t.total_axes) axes.push({ axis: `a${axes.length}`, verdict: 'skipped' });
  return { schema_version: 1, status: t.status, sources_compared: t.sources_compared, sources_missing: t.sources_missing, axes };
}

const json = (value) => Buffer.from(JSON.stringify(value, null, 2) + '\n');

// The bytes of one fixture file, before padding.
function contentOf(dir, name) {
  const m = dir.mpn;
  const sides = {
    'info.json': () => json(dir.info),
    'stock.json': () => json(dir.stock),
    '.thumb-errors.json': () => json(dir.thumb_errors),
    [`${m}-file-provenance.json`]: () => json(dir.provenance),
    [`${m}-extraction.result.json`]: () => json(dir.extraction),
    [`${m}-validation-status.json`]: () => json({
      tally_status: dir.validation_status, variants: dir.validation_variants.map((kind) => ({ kind })),
    }),
    [`${m}-tally.result.json`]: () => json(tallyResult(dir.tally)),
    [`${m}.partloom.json`]: () => json({
      signed_at: dir.pin1.signed_at, user_placed_pin1: { corner: dir.pin1.corner }, measurements: { passes: dir.pin1.measure_ok },
    }),
    [`${m}-thumbs.json`]: () => json({ thumbnails: { threeD: { inferredSourceUpAxis: dir.inferred_up_axis } } }),
    [`${m}.kicad_mod`]: () => Buffer.from(footprint(m, dir.fp_pin1_corner || 'NW')),
  };
  if (sides[name]) return sides[name]();
  if (name.endsWith('.pdf')) return Buffer.from('%PDF-1.4\n');
  if (name.endsWith('.step')) return Buffer.from('ISO-10303-21;\nHEADER;\nENDSEC;\n');
  if (name.startsWith(`${m}-`)) {
    const picture = /^-(symbol|footprint)(?:\.([^.]+))?\.svg$/.exec(name.slice(m.length));
    if (picture) return Buffer.from((picture[1] === 'symbol' ? symbolSvg : footprintSvg)(m, picture[2] || ''));
    const render = /^-3d-iso(?:-(yup|xup|xdown|ydown|zdown))?(-lg)?\.png$/.exec(name.slice(m.length));
    if (render) return iso3dPng(m, render[1] || 'z', !!render[2]);
  }
  return Buffer.from(`fixture ${name}\n`);
}

// Grows the content to `size` bytes in a way its format ignores.
function padded(name, content, size) {
  if (content.length > size) throw new Error(`fixture ${name}: ${content.length} bytes do not fit in ${size}`);
  if (name.endsWith('.png')) return padPng(content, size);
  return Buffer.concat([content, Buffer.alloc(size - content.length, name.endsWith('.pdf') || name.endsWith('.step') ? 0x25 : 0x20)]);
}

export function writeLibrary(root, dirs) {
  for (const dir of dirs) {
    const chip = path.join(root, dir.mpn);
    fs.mkdirSync(chip, { recursive: true });
    for (const [name, size] of Object.entries(dir.files)) {
      const file = path.join(chip, name);
      fs.writeFileSync(file, padded(name, contentOf(dir, name), size));
      fs.utimesSync(file, FILE_MTIME, FILE_MTIME);
    }
  }
}
