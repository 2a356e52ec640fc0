// What a chip record says, read once and worded for the page: its badges
// and the server's up-axis words.
import { S } from './state.js';
import { el, isObj, str } from './dom.js';
import { openIn } from './actions.js';

// ------------------------------------------------------------------ derived facts
export const chipsOf = () => (S.library && Array.isArray(S.library.chips) ? S.library.chips : []);
export const findChip = (mpn) => S.byMpn.get(mpn) || null;
export const infoOf = (c) => (isObj(c.info) ? c.info : {});
const mouserOf = (c) => (isObj(c.stock) && isObj(c.stock.mouser) ? c.stock.mouser : null);
export function fmtAge(sec) {
  const s = Math.max(0, Math.floor(Number(sec) || 0));
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  return `${Math.floor(s / 3600)}h ago`;
}
export function pkgOf(c) { const p = str(c.package).trim(); return !p || p === '?' || p === '-' || p === '—' ? '?' : p; }
export function descOf(c) {
  const i = infoOf(c);
  const s = str(i.summary).trim();
  return s || str(i.description).trim();
}

function validationBadge(c) {
  const v = c.validation_status;
  if (v === 'golden') return { text: '✓ GOLDEN', cls: 'good', title: 'Cross-check: every source agrees' };
  if (v === 'golden_with_variants') {
    const vs = Array.isArray(c.validation_variants) ? c.validation_variants.filter((x) => typeof x === 'string') : [];
    return { text: `✓ GOLDEN+${vs.length}v`, cls: 'good', title: 'Golden, with variants: ' + (vs.map((x) => x.replace(/_/g, ' ')).join(', ') || 'none named') };
  }
  if (v === 'divergent') return { text: '⚠ DIVERGENT', cls: 'warn', title: 'Sources disagree — open the validation view' };
  if (v === 'unrecoverable') return { text: '✗ FAIL', cls: 'bad', title: 'Validation could not recover this chip — needs a human' };
  return { text: '— UNVAL', cls: 'muted', title: 'Not validated yet' };
}
export function lifecycleBadge(c) {
  const m = mouserOf(c);
  const lc = m && typeof m.lifecycle === 'string' ? m.lifecycle.toLowerCase() : '';
  const title = m && typeof m.lifecycle === 'string' && m.lifecycle.trim() ? `Lifecycle (Mouser): ${m.lifecycle}` : 'No lifecycle data from Mouser';
  if (!lc.trim()) return { text: 'lifecycle ?', cls: 'muted', title };
  // The words the program itself writes mean what the server says they
  // mean: "nrnd_or_eol" is "NRND/EOL", a part to keep out of designs.
  const own = S.meta?.lifecycle?.[m.lifecycle];
  if (typeof own === 'string' && own) {
    if (/eol|nrnd/i.test(own)) return { text: `${own} — AVOID`, cls: 'eol', title: `Lifecycle (Mouser): ${own}` };
    return null;
  }
  if (/end of life|obsolete|discontinued|last time/.test(lc)) return { text: "EOL — DON'T USE", cls: 'eol', title };
  if (/not recommended|nrnd|phased out|mature/.test(lc)) return { text: 'NRND — AVOID FOR NEW DESIGNS', cls: 'warn', title };
  if (/new product|new release/.test(lc)) return { text: 'NEW', cls: 'info', title };
  return null;
}
// A whole number with its thousands set apart by commas ("12,400"). Done by
// hand: the browser's own number formatting costs about a millisecond a
// call, and every card writes a stock figure.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
function stockBadge(c) {
  const m = mouserOf(c);
  if (!m) return { text: 'stock ?', cls: 'muted', title: 'No Mouser data' };
  let n = typeof m.stock === 'number' ? m.stock : (typeof m.stock === 'string' && /^\s*\d+\s*$/.test(m.stock) ? Number(m.stock) : 0);
  n = Math.max(0, Math.floor(n || 0));
  const title = `Mouser stock: ${grouped(n)}`;
  if (n >= 1000) return { text: n < 10000 ? `${(n / 1000).toFixed(1)}k in stock` : `${(n / 1000).toFixed(0)}k in stock`, cls: 'good', title };
  if (n >= 1) return { text: `${n} in stock`, cls: 'warn', title: title + ' (low)' };
  return { text: 'no stock', cls: 'bad', title };
}
function priceBadge(c) {
  const m = mouserOf(c);
  const p = m ? m.unit_price : undefined;
  const has = (typeof p === 'string' && p.trim() !== '') || typeof p === 'number';
  return { text: has ? String(p) : '$?', cls: has ? '' : 'muted', title: has ? 'Unit price (Mouser)' : 'No price known' };
}

// Where a chip's files of one kind came from, as the server words it.
export function fileSourceOf(c, kind) {
  return (isObj(c.source_labels) && str(c.source_labels[kind])) || 'not recorded';
}
export function short3d(label) {
  const l = label.toLowerCase();
  const groups = [[['manufacturer', 'mfr', 'direct'], 'mfr'], [['kicad'], 'kicad'], [['ultralib'], 'ultralib'], [['snap'], 'snap'],
    [['mouser', 'cse', 'samacsys'], 'mouser/cse'], [['digikey'], 'digikey'], [['lcsc'], 'lcsc']];
  for (const [words, name] of groups) if (words.some((w) => l.includes(w))) return name;
  return 'unknown';
}
function edaBadge(c, tool) {
  const [word, sym, fp, kind] = tool === 'kicad' ? ['KiCad', c.has_sym, c.has_mod, 'kicad']
    : tool === 'altium' ? ['Altium', c.has_altium_sch || c.has_altium_intlib, c.has_altium_pcb || c.has_altium_intlib, 'altium']
      : ['Fusion', c.has_fusion_lbr, c.has_fusion_lbr, 'fusion'];
  const src = sym || fp ? ' · from ' + fileSourceOf(c, kind) : '';
  const na = (tool === 'altium' && c.altium_not_available) || (tool === 'fusion' && c.fusion_not_available) ? ' · recorded as not available anywhere' : '';
  if (sym && fp) return { text: word, cls: 'good', title: `${word}: symbol + footprint${src}` };
  if (sym) return { text: word + ' sym', cls: 'warn', title: `${word}: symbol only${src}` };
  if (fp) return { text: word + ' fp', cls: 'warn', title: `${word}: footprint only${src}` };
  return { text: word + ' ?', cls: 'muted', title: `${word}: nothing yet${na}` };
}
function tierBadge(c) {
  const raw = str(c.step_source);
  const s = raw.toLowerCase();
  const tier = s.startsWith('mfr-') ? 'manufacturer' : /^(mouser|digikey|ul-)/.test(s) ? 'fallback' : 'unknown';
  const t = raw.trim();
  const short = !t || t === '-' || t === '—' ? '?' : t.split('-fallback').join('').replace('mouser-', 'mouser/').replace('mfr-', '');
  const word = tier === 'manufacturer' ? 'mfr' : tier === 'fallback' ? 'fallback' : 'src';
  return { text: `${word} · ${short}`, cls: tier === 'manufacturer' ? 'good' : tier === 'fallback' ? 'warn' : 'muted',
    title: `STEP source tier: ${tier}` + (t && t !== '—' ? ` (${t})` : '') };
}
export function pin1Badge(c) {
  if (!(c.has_step && c.has_mod)) return null;
  const pc = str(c.pin1_corner), fc = str(c.fp_pin1_corner);
  if (c.pin1_signed) {
    if (fc && pc !== fc) return { text: `Pin-1 ⚠ chip ${pc || '?'} / fp ${fc}`, cls: 'bad', title: 'Pin 1 of the 3D model and of the footprint are on different corners' };
    const date = str(c.pin1_signed_at).split('T')[0];
    const bad = c.pin1_measure_ok === false;
    return { text: `Pin-1 ✓ ${pc || '?'}` + (date ? ` · ${date}` : '') + (bad ? ' · measure ✗' : ''), cls: bad ? 'warn' : 'good',
      title: 'Pin 1 signed off in the pin-1 tool' + (bad ? ' — but its measurements did not pass' : '') };
  }
  return { text: 'Pin-1 ?' + (fc ? ` · fp ${fc}` : ''), cls: 'muted', title: 'Pin 1 not signed off yet (open the pin-1 tool)' };
}
function badgeEl(b, onClick) {
  if (!b) return null;
  const props = { class: 'b ' + (b.cls || ''), title: b.title };
  if (onClick) return el('button', { ...props, type: 'button', onclick: onClick }, b.text);
  return el('span', props, b.text);
}
export function buildBadges(c) {
  const pdfCount = Number(c.pdf_count) || 0;
  const pdf = c.has_pdf || pdfCount > 0
    ? { text: pdfCount > 1 ? `PDF ×${pdfCount}` : 'PDF', cls: c.has_pdf ? 'good' : 'warn',
      title: (c.has_pdf ? 'Datasheet · from ' + fileSourceOf(c, 'pdf') + ' — click to open' : 'PDF files, but no datasheet named after the chip') }
    : { text: 'PDF ?', cls: 'muted', title: 'No datasheet yet' };
  const step = c.has_step ? { text: 'STEP', cls: 'good', title: 'STEP model · from ' + fileSourceOf(c, 'step') } : { text: 'STEP ?', cls: 'muted', title: 'No STEP model yet' };
  return el('div', { class: 'badges' },
    badgeEl(c.fully_bundled ? { text: 'FULL', cls: 'full', title: 'STEP, KiCad, Altium and Fusion files all present' } : { text: 'STUB', cls: 'stub', title: 'Not every CAD file is here yet' }),
    badgeEl(validationBadge(c)),
    badgeEl(lifecycleBadge(c)),
    badgeEl(stockBadge(c)),
    badgeEl(priceBadge(c)),
    badgeEl(step),
    badgeEl(edaBadge(c, 'kicad')), badgeEl(edaBadge(c, 'altium')), badgeEl(edaBadge(c, 'fusion')),
    badgeEl(pdf, c.has_pdf ? (e) => { e.stopPropagation(); openIn(c, 'datasheet', '', 'Datasheet', e.currentTarget); } : null),
    badgeEl(tierBadge(c)),
    badgeEl(pin1Badge(c)));
}

// ------------------------------------------------------------------ axes
// The server's table of up-axis words (/api/meta): each orientation, its
// name, its render and every spelling of it.
export function axisTable() {
  const t = S.meta && isObj(S.meta.up_axes) && Array.isArray(S.meta.up_axes.axes) ? S.meta.up_axes : null;
  return t ? t.axes.filter((a) => isObj(a) && typeof a.axis === 'string') : [];
}
export function canonAxis(word) {
  const w = str(word).trim().toLowerCase();
  for (const a of axisTable()) if (Array.isArray(a.spellings) && a.spellings.includes(w)) return a.axis;
  return str(S.meta?.up_axes?.default) || w;
}
const axisOf = (axis) => axisTable().find((a) => a.axis === axis) || null;
export const axisName = (axis) => str(axisOf(axis)?.name) || axis;
export const kindOfAxis = (axis) => str(axisOf(axis)?.thumb_kind) || 'chip3d';
