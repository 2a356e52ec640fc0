// The dashboard page: one card per chip from /api/library, the live activity
// of the agent, and the actions that ask the server to start work.

// ------------------------------------------------------------------ constants
const ACTIVITY_MS = 1000, LIBRARY_MS = 4000, ZOOM_STATUS_MS = 1500, VALIDATE_MS = 3000;
const ORIENT_POLL_MS = 2500, SYM_REFRESH_CAP_MS = 95000, STALE_S = 25;
const POP_SHOW_MS = 600, POP_HIDE_MS = 220, TOAST_MS = 4200, TOAST_LINK_MS = 8000;
const CARD_ACTION_MS = 3000, OPEN_SEND_MS = 2500;
const TERMINAL = new Set(['', 'idle', 'done', 'thumbnails ready']);
const PICKS_KEY = 'pw_src_sel';
const MB = 1024 * 1024;
const REFETCH = [
  ['manufacturer', 'kicad_sym'], ['manufacturer', 'kicad_mod'], ['snapmagic', 'kicad_sym'], ['snapmagic', 'kicad_mod'],
  ['mouser', 'kicad_sym'], ['digikey', 'kicad_sym'], ['cse_ul', 'kicad_sym'], ['manufacturer', 'step'], ['manufacturer', 'pdf'],
];
const FORMAT_WORDS = { kicad_sym: 'KiCad symbol', kicad_mod: 'KiCad footprint', step: 'STEP model', pdf: 'datasheet PDF' };
const SOURCE_WORDS = { manufacturer: 'Manufacturer', snapmagic: 'SnapMagic', mouser: 'Mouser', digikey: 'DigiKey', cse_ul: 'CSE / Ultra Librarian' };
const TARGETS = [['kicad', 'KiCad'], ['fusion360', 'Fusion 360'], ['altium', 'Altium'], ['orcad', 'OrCAD']];
const DETAIL_FIELDS = ['manufacturer', 'package', 'family', 'description', 'step_source', 'step_authoring', 'step_url', 'step_note',
  'datasheet_source', 'datasheet_url', 'datasheet_note', 'sym_source', 'sym_url', 'mod_source', 'mod_url',
  'ul_deeplink_source', 'ul_deeplink_url', 'ul_deeplink_note', 'ul_zip', 'fetched_at', 'verified_by'];
// A card's width and rough height before it is first drawn (styles.css), the
// gap between cards, and the most cards drawn at once.
const CARD_MIN_W = 372, CARD_H = 250, CARD_GAP = 12, CARDS_DRAWN_AT_ONCE = 24;
// Rows of cards in one block of the grid.
const BLOCK_ROWS = 4;
const NEAR_MARGIN = '1200px 0px';
// The longest turn of drawing cards while the page is idle.
const IDLE_TURN_MS = 8;
// The attention list names this many chips per concern, then counts the rest.
const ATTENTION_LISTED = 40;

// Every request and every image or link goes below the page's own path, so
// the page works unchanged behind a /proxy/<port>/ prefix.
const BASE = location.pathname.replace(/index\.html$/, '').replace(/\/$/, '');
const api = (p) => BASE + p;
const enc = encodeURIComponent;

// ------------------------------------------------------------------ state
const S = {
  library: null, byMpn: new Map(), firstLoadDone: false, meta: null,
  selected: null, detail: null, detailState: 'none', detailTab: 'actions',
  picks: loadPicks(),
  activeMpn: null, activeStage: '', pendingAutoZoom: null, lastActivity: null,
  projects: null, projectsLoaded: false, projectFilter: null,
  search: '', vendor: '', status: '',
  marks: {}, orientTimer: null,
  view: 'grid', validateTimer: null, autoZoom: false,
  stamp: Date.now(), zoom: null, menu: null, overlays: [],
};

// ------------------------------------------------------------------ DOM helpers
// Every value from the API enters the page through textContent or
// setAttribute; nothing is ever parsed as HTML.
function el(tag, props, ...kids) {
  const n = document.createElement(tag);
  if (props) {
    for (const [k, v] of Object.entries(props)) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') n.className = v;
      else if (k === 'text') n.textContent = v;
      else if (k.startsWith('on') && typeof v === 'function') n.addEventListener(k.slice(2), v);
      else if (k === 'hidden') n.hidden = true;
      else n.setAttribute(k, v === true ? '' : String(v));
    }
  }
  for (const k of kids.flat()) {
    if (k === undefined || k === null || k === false) continue;
    n.append(typeof k === 'string' ? document.createTextNode(k) : k);
  }
  return n;
}
const ICONS = {
  check: ['M20 6 9 17l-5-5'],
  image: ['M3 5h18v14H3z', 'M3 16l5-5 4 4 3-3 6 6', 'M15.5 9.5h.01'],
  download: ['M12 3v12', 'M7 10l5 5 5-5', 'M5 20h14'],
  folder: ['M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z'],
  zoom: ['M15 3h6v6', 'M9 21H3v-6', 'M21 3l-7 7', 'M3 21l7-7'],
  close: ['M6 6l12 12', 'M18 6 6 18'],
  key: ['M10.5 13.5a4 4 0 1 1-1.2-1.2', 'M10.5 13.5 20 4', 'M16 8l3 3', 'M14 10l2 2'],
  map: ['M9 4 3 6v14l6-2 6 2 6-2V4l-6 2z', 'M9 4v14', 'M15 6v14'],
  grid: ['M4 4h7v7H4z', 'M13 4h7v7h-7z', 'M4 13h7v7H4z', 'M13 13h7v7h-7z'],
  shield: ['M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z', 'M8.5 12l2.5 2.5 4.5-5'],
  book: ['M5 4.5A1.5 1.5 0 0 1 6.5 3H20v15H6.5A1.5 1.5 0 0 0 5 19.5z', 'M5 19.5A1.5 1.5 0 0 0 6.5 21H20'],
  chevron: ['M6 9l6 6 6-6'],
  ext: ['M14 4h6v6', 'M20 4l-9 9', 'M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5'],
  send: ['M21 3 10 14', 'M21 3l-6.5 18-4.5-7-7-4.5z'],
  search: ['M11 18a7 7 0 1 1 0-14 7 7 0 0 1 0 14z', 'M20 20l-4-4'],
  more: ['M5 12h.01', 'M12 12h.01', 'M19 12h.01'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13'],
  copy: ['M8 8h12v12H8z', 'M4 16V4h12'],
};
function icon(name) {
  const NS = 'http://www.w3.org/2000/svg';
  const s = document.createElementNS(NS, 'svg');
  s.setAttribute('viewBox', '0 0 24 24'); s.setAttribute('class', 'i'); s.setAttribute('aria-hidden', 'true');
  for (const d of ICONS[name] || []) { const p = document.createElementNS(NS, 'path'); p.setAttribute('d', d); s.append(p); }
  return s;
}
const $ = (id) => document.getElementById(id);
function safeHref(v) { return typeof v === 'string' && /^https?:\/\//i.test(v.trim()) ? v.trim() : null; }
function assetUrl(mpn, file) { return api(`/asset/${enc(mpn)}/${file.split('/').map(enc).join('/')}`); }
function thumbUrl(mpn, kind, stamp) { return api(`/thumb/${enc(mpn)}/${kind}`) + `?t=${stamp}`; }
function str(v) { return typeof v === 'string' ? v : ''; }
function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

// ------------------------------------------------------------------ requests
async function request(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) { init.headers['Content-Type'] = 'application/json'; init.body = JSON.stringify(body); }
  let res;
  try { res = await fetch(api(path), init); } catch (e) { return { ok: false, status: 0, data: null, error: 'network error: ' + (e && e.message || e) }; }
  let data = null;
  const text = await res.text().catch(() => '');
  try { data = text ? JSON.parse(text) : null; } catch { data = null; }
  const err = isObj(data) && data.error !== undefined && data.error !== null
    ? (typeof data.error === 'string' ? data.error : JSON.stringify(data.error))
    : `HTTP ${res.status}`;
  return { ok: res.ok, status: res.status, data, error: err };
}

// ------------------------------------------------------------------ toasts
function toast(text, opts = {}) {
  const t = el('div', { class: 'toast ' + (opts.kind || ''), role: opts.kind === 'err' ? 'alert' : 'status' }, text);
  if (opts.link) t.append(el('a', { href: opts.link.href, target: '_blank', rel: 'noopener', text: opts.link.text }));
  t.addEventListener('click', (e) => { if (e.target.tagName !== 'A') t.remove(); });
  $('toasts').append(t);
  setTimeout(() => t.remove(), opts.link ? TOAST_LINK_MS : TOAST_MS);
}

// ------------------------------------------------------------------ source picks (persisted)
function loadPicks() {
  try { const v = JSON.parse(localStorage.getItem(PICKS_KEY) || '{}'); return isObj(v) ? v : {}; } catch { return {}; }
}
function savePicks() { try { localStorage.setItem(PICKS_KEY, JSON.stringify(S.picks)); } catch { /* private mode */ } }

// ------------------------------------------------------------------ derived facts
const chipsOf = () => (S.library && Array.isArray(S.library.chips) ? S.library.chips : []);
const findChip = (mpn) => S.byMpn.get(mpn) || null;
const infoOf = (c) => (isObj(c.info) ? c.info : {});
const mouserOf = (c) => (isObj(c.stock) && isObj(c.stock.mouser) ? c.stock.mouser : null);
function fmtAge(sec) {
  const s = Math.max(0, Math.floor(Number(sec) || 0));
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  return `${Math.floor(s / 3600)}h ago`;
}
function pkgOf(c) { const p = str(c.package).trim(); return !p || p === '?' || p === '-' || p === '—' ? '?' : p; }
function descOf(c) {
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
function lifecycleBadge(c) {
  const m = mouserOf(c);
  const lc = m && typeof m.lifecycle === 'string' ? m.lifecycle.toLowerCase() : '';
  const title = m && typeof m.lifecycle === 'string' && m.lifecycle.trim() ? `Lifecycle (Mouser): ${m.lifecycle}` : 'No lifecycle data from Mouser';
  if (!lc.trim()) return { text: 'lifecycle ?', cls: 'muted', title };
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
function fileSourceOf(c, kind) {
  return (isObj(c.source_labels) && str(c.source_labels[kind])) || 'not recorded';
}
function short3d(label) {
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
function pin1Badge(c) {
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
function buildBadges(c) {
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
function axisTable() {
  const t = S.meta && isObj(S.meta.up_axes) && Array.isArray(S.meta.up_axes.axes) ? S.meta.up_axes : null;
  return t ? t.axes.filter((a) => isObj(a) && typeof a.axis === 'string') : [];
}
function canonAxis(word) {
  const w = str(word).trim().toLowerCase();
  for (const a of axisTable()) if (Array.isArray(a.spellings) && a.spellings.includes(w)) return a.axis;
  return str(S.meta?.up_axes?.default) || w;
}
const axisOf = (axis) => axisTable().find((a) => a.axis === axis) || null;
const axisName = (axis) => str(axisOf(axis)?.name) || axis;
const kindOfAxis = (axis) => str(axisOf(axis)?.thumb_kind) || 'chip3d';

// ------------------------------------------------------------------ thumbnails
// `slot` ("MPN|kind") marks a vector picture of a card: see flatten.
function img(url, fallbackUrl, onGone, slot) {
  const i = el('img', { alt: '', decoding: 'async', loading: 'lazy', draggable: 'false' });
  // In idle time: a key pressed while the pictures of newly shown cards
  // arrive goes first.
  if (slot) i.addEventListener('load', () => whenIdle(() => flatten(i, slot)), { once: true });
  let fellBack = false;
  i.addEventListener('error', () => {
    if (fallbackUrl && !fellBack) { fellBack = true; i.src = fallbackUrl; return; }
    i.hidden = true;
    if (onGone) onGone();
  });
  i.src = url;
  return i;
}
// Symbols and footprints are vector pictures. Without a GPU the browser
// draws every line of them again each time their card is painted, and a
// filter keystroke repaints every card in the window: those lines were half
// of that paint. So once a card's vector picture has loaded it is drawn into
// a bitmap of the size it is shown at (a tile's picture box has a fixed
// height), and the image shows the bitmap (CSS `content`) while its address
// stays what it was. A tile keeps one bitmap: the next picture there lets the
// previous one go. A picture that loads before the browser has laid out its
// card (it loads from further away) is drawn at the full height of the box.
const PICTURE_BOX_H = 68; // CSS px: the tallest a card shows a picture (narrow window)
const flats = new Map(); // "MPN|kind" -> { src: the picture's address, url: its bitmap's }
function flatten(i, slot) {
  const src = i.getAttribute('src');
  const known = flats.get(slot);
  if (known && known.src === src) { i.style.content = `url("${known.url}")`; return; }
  const nw = i.naturalWidth, nh = i.naturalHeight;
  if (!nw || !nh || !i.isConnected) return;
  const laidOut = !i.checkVisibility || i.checkVisibility({ contentVisibilityAuto: true });
  const fit = laidOut && i.width && i.height ? Math.min(i.width / nw, i.height / nh) : Math.min(PICTURE_BOX_H / nh, (4 * PICTURE_BOX_H) / nw);
  const scale = fit * (window.devicePixelRatio || 1);
  const w = Math.max(1, Math.round(nw * scale)), h = Math.max(1, Math.round(nh * scale));
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  try {
    canvas.getContext('2d').drawImage(i, 0, 0, w, h);
    canvas.toBlob((blob) => {
      if (!blob || i.getAttribute('src') !== src) return;
      let f = flats.get(slot);
      if (!f || f.src !== src) {
        if (f) URL.revokeObjectURL(f.url);
        f = { src, url: URL.createObjectURL(blob) };
        flats.set(slot, f);
      }
      i.style.content = `url("${f.url}")`;
    }, 'image/png');
  } catch { /* a picture the canvas may not read stays a vector picture */ }
}
function dropFlats(mpn) {
  for (const kind of ['symbol', 'footprint']) {
    const f = flats.get(`${mpn}|${kind}`);
    if (f) { URL.revokeObjectURL(f.url); flats.delete(`${mpn}|${kind}`); }
  }
}
function sourcesOf(c, kind) {
  const list = kind === 'symbol' ? c.symbol_sources : c.footprint_sources;
  return Array.isArray(list) ? list.filter((e) => isObj(e) && typeof e.method === 'string') : [];
}
function activeSource(c, kind) {
  const entries = sourcesOf(c, kind);
  const pick = S.picks[`${c.mpn}|${kind}`];
  const entry = entries.find((e) => e.method === pick) || entries.find((e) => e.current === true) || entries[0] || null;
  return { entries, entry };
}
function entryThumb(c, kind, e, stamp) {
  if (e && e.current !== true && e.thumb === true) return { url: thumbUrl(c.mpn, `${kind}.${enc(e.method)}`, stamp), fallback: thumbUrl(c.mpn, kind, stamp) };
  const has = kind === 'symbol' ? c.has_thumb_symbol : c.has_thumb_footprint;
  if (!e || e.current === true) return has ? { url: thumbUrl(c.mpn, kind, stamp), fallback: null } : null;
  return null;
}
const METHOD_WORDS = { kicad: 'KiCad', altium: 'Altium', fusion: 'Fusion', pinmine: 'pinmine' };
function shortSource(e) {
  const label = str(e.label).trim();
  const word = METHOD_WORDS[e.method] || e.method;
  let origin = /from (.+)$/.exec(label)?.[1] || (e.method === 'pinmine' ? label.replace(/^pinmine\s*/, '') : '');
  if (!origin && /^kicad standard/i.test(label)) origin = 'standard lib';
  origin = origin.replace(/\s*\([^)]*\)\s*$/, '').trim();
  return origin ? `${word} · ${origin}` : word;
}
function symTile(c, kind, stamp, zoom) {
  const short = kind === 'symbol' ? 'SYM' : 'FP';
  const { entries, entry } = activeSource(c, kind);
  const tile = el('div', { class: 'tile', 'data-tile': kind });
  const errKey = kind === 'symbol' ? 'sym' : 'fp';
  const err = isObj(c.thumb_errors) ? str(c.thumb_errors[errKey]).trim() : '';
  if (err) {
    tile.append(el('div', { class: 'err', title: err }, err));
  } else {
    const t = entryThumb(c, kind, entry, stamp);
    if (t) {
      tile.append(img(t.url, t.fallback, () => { tile.classList.add('blank'); tile.append(el('div', { class: 'ph' }, 'no picture')); },
        zoom ? null : `${c.mpn}|${kind}`));
    } else {
      const has = kind === 'symbol' ? c.has_sym : c.has_mod;
      tile.classList.add('blank');
      tile.append(el('div', { class: 'ph' }, has ? 'not rendered yet' : (kind === 'symbol' ? 'no symbol' : 'no footprint')));
    }
  }
  tile.append(el('span', { class: 'tl' }, short));
  if (kind === 'symbol' && S.marks[c.mpn]) tile.append(el('span', { class: 'spin', title: 'Re-rendering after the orientation change…' }));
  if (entry) {
    const picked = S.picks[`${c.mpn}|${kind}`] === entry.method && entry.current !== true;
    const label = str(entry.label) || entry.method;
    if (entries.length > 1) {
      const b = el('button', { class: 'srcchip' + (picked ? ' picked' : ''), type: 'button', 'aria-haspopup': 'menu',
        title: `${kind === 'symbol' ? 'Symbol' : 'Footprint'} source: ${label} — ${entries.length} sources, click to compare` },
      el('span', { class: 't' }, shortSource(entry)), icon('chevron'));
      b.addEventListener('click', (e) => { e.stopPropagation(); sourceMenu(b, c, kind, stamp); });
      tile.append(b);
    } else {
      tile.append(el('span', { class: 'srcchip', title: `${kind === 'symbol' ? 'Symbol' : 'Footprint'} source: ${label}` }, el('span', { class: 't' }, shortSource(entry))));
    }
  }
  return tile;
}
function sourceMenu(anchor, c, kind, stamp) {
  // The tile may have been kept from an older record of the chip.
  c = findChip(c.mpn) || c;
  const { entries, entry } = activeSource(c, kind);
  openMenu(anchor, (m) => {
    m.append(el('h4', { text: `${kind} source · ${c.mpn}` }));
    for (const e of entries) {
      const t = entryThumb(c, kind, e, stamp);
      const th = el('span', { class: 'thumb' });
      if (t) th.append(img(t.url, t.fallback, () => th.append('no preview'))); else th.append('no preview');
      const item = el('button', { class: 'mi' + (entry && e.method === entry.method ? ' on' : ''), type: 'button', role: 'menuitemradio',
        'aria-checked': entry && e.method === entry.method ? 'true' : 'false', 'data-method': e.method },
      th, el('span', { class: 'lab' }, el('div', { text: str(e.label) || e.method }),
        el('div', { text: e.method + (e.current === true ? ' · in use' : '') + (entry && e.method === entry.method ? ' · shown' : '') })));
      item.addEventListener('click', () => {
        S.picks[`${c.mpn}|${kind}`] = e.method;
        savePicks();
        closeMenu();
        redrawChip(c.mpn, true);
      });
      m.append(item);
    }
  });
}
function group3d(c, zoomed, stamp) {
  const chosen = canonAxis(c.chosen_up_axis), inferred = canonAxis(c.inferred_up_axis);
  const second = chosen !== 'z' && chosen !== 'y' ? chosen : 'y';
  const g = el('div', { class: 'g3d', 'data-tile': 'chip3d' });
  if (!c.has_step && !c.has_thumb_chip3d && !c.has_thumb_chip3d_yup) {
    g.append(el('div', { class: 'tile noimg blank', style: 'grid-column: 1 / -1' }, el('span', { class: 'tl' }, '3D'), el('div', { class: 'ph' }, 'no STEP model yet')));
    return g;
  }
  const err3d = isObj(c.thumb_errors) ? str(c.thumb_errors['3d']).trim() : '';
  const slot = (axis) => {
    const isChosen = axis === chosen;
    const t = el('div', { class: 'tile' + (isChosen ? ' chosen' : ''), 'data-axis': axis,
      title: isChosen ? `${axisName(axis)} — the chosen orientation` : `${axisName(axis)} — click to make this the up-axis` });
    const hasImg = axis === 'z' ? c.has_thumb_chip3d : axis === 'y' ? c.has_thumb_chip3d_yup || c.has_thumb_chip3d : c.has_thumb_chip3d;
    if (axis === 'z' && err3d) {
      t.append(el('div', { class: 'err', title: err3d }, err3d));
      t.classList.add('noimg');
    } else if (hasImg) {
      // The zoomed card asks for the large render first.
      const kind = kindOfAxis(axis);
      t.append(img(thumbUrl(c.mpn, zoomed ? kind + '-lg' : kind, stamp), zoomed ? thumbUrl(c.mpn, kind, stamp) : null,
        () => { t.classList.add('noimg', 'blank'); t.append(el('div', { class: 'ph' }, 'no render')); }));
    } else {
      t.classList.add('noimg', 'blank');
      t.append(el('div', { class: 'ph' }, c.has_step ? '3D not rendered' : 'no STEP'));
    }
    let cap = axisName(axis);
    let mis = false;
    if (isChosen) {
      mis = chosen !== inferred;
      cap = zoomed
        ? `${axisName(axis)} · chosen · ` + (mis ? `the model says ${axisName(inferred)}` : 'matches the model')
        : (mis ? '⚠ ' : '✓ ') + axisName(axis);
      t.title = `${axisName(axis)} is the chosen up-axis — ` + (mis ? `it differs from the one inferred from the model (${axisName(inferred)})` : 'it matches the one inferred from the model');
    }
    t.append(el('span', { class: 'cap' + (mis ? ' mis' : '') }, cap));
    if (axis === 'z') t.append(el('span', { class: 'tl' }, '3D'));
    t.addEventListener('click', (e) => {
      e.stopPropagation();
      if (isChosen || t.classList.contains('noimg')) return;
      setOrientation(c, axis);
    });
    return t;
  };
  g.append(slot('z'), slot(second));
  const label = fileSourceOf(c, 'step');
  if (c.has_step) g.append(el('span', { class: 's3d', title: 'STEP model from ' + label }, short3d(label)));
  if (c.has_step || c.has_thumb_chip3d) {
    const more = el('button', { class: 'more', type: 'button', title: 'Other orientations', 'aria-haspopup': 'menu' }, icon('more'));
    more.addEventListener('click', (e) => {
      e.stopPropagation();
      const axes = axisTable().map((a) => a.axis).filter((a) => a !== 'z' && a !== second);
      openMenu(more, (m) => {
        m.append(el('h4', { text: `up-axis · ${c.mpn}` }));
        const gridEl = el('div', { class: 'mgrid' });
        for (const a of axes) {
          const th = el('span', { class: 'thumb' });
          th.append(img(thumbUrl(c.mpn, kindOfAxis(a), stamp), null, () => th.append('not rendered')));
          const item = el('button', { class: 'mi' + (a === chosen ? ' on' : ''), type: 'button', role: 'menuitem', 'data-axis': a },
            th, el('span', { class: 'k' }, axisName(a) + (a === chosen ? ' · chosen' : '')));
          item.addEventListener('click', () => { closeMenu(); if (a !== chosen) setOrientation(c, a); });
          gridEl.append(item);
        }
        m.append(gridEl);
      });
    });
    g.append(more);
  }
  return g;
}
function lbrTile(c) {
  if (!(c.has_sym || c.has_mod)) return el('div', { class: 'lbr-none', 'aria-hidden': 'true' });
  const b = el('button', { class: 'lbr', type: 'button', 'data-tile': 'lbr', title: 'Build the EAGLE / Fusion .lbr and open it in the library viewer' },
    icon('ext'), el('span', { class: 'v' }, '.LBR'));
  b.addEventListener('click', (e) => { e.stopPropagation(); openIn(c, 'lbr', '', 'Library viewer', b); });
  return b;
}

// ------------------------------------------------------------------ cards
function actionButton(iconName, label, onClick) {
  const b = el('button', { class: 'ib', type: 'button', title: label, 'aria-label': label }, icon(iconName));
  b.addEventListener('click', (e) => { e.stopPropagation(); onClick(b); });
  return b;
}
// The inside of a card: its head, the live line while the agent works on
// it, meta, description, pictures and badges. `stamp` goes on every picture
// so a redraw after a change fetches fresh ones.
function cardContent(c, opts, stamp) {
  const zoom = !!opts.zoom;
  const acts = el('div', { class: 'acts' },
    actionButton('check', 'Re-validate (extract + cross-check)', (b) => kick(c, 'validate', b)),
    actionButton('image', 'Re-render thumbnails', (b) => kick(c, 'thumbnails', b)),
    actionButton('download', 'Re-fetch one file from a source…', (b) => refetchMenu(b, c)),
    actionButton('folder', 'Reveal this chip\'s folder in the editor', (b) => reveal(c.mpn, b)),
    zoom ? null : actionButton('zoom', 'Zoom (or double-click the card)', () => openZoom(c.mpn)));
  const kids = [el('div', { class: 'card-head' }, el('span', { class: 'mpn', title: c.mpn }, c.mpn), acts)];
  if (c.mpn === S.activeMpn) kids.push(liveLine());
  const size = Number(c.size_bytes) > 0 ? `${(Number(c.size_bytes) / MB).toFixed(1)} MB` : '? MB';
  const meta = [str(c.vendor) || '?', pkgOf(c), size];
  if (zoom && str(c.family)) meta.splice(2, 0, c.family);
  kids.push(el('div', { class: 'meta', title: meta.join(' · ') }, meta.join(' · ')));
  const d = descOf(c);
  if (d) kids.push(el('div', { class: 'desc', title: d }, d));
  kids.push(el('div', { class: 'thumbs' }, symTile(c, 'symbol', stamp, zoom), symTile(c, 'footprint', stamp, zoom), group3d(c, zoom, stamp), lbrTile(c)));
  kids.push(buildBadges(c));
  return kids;
}
const liveLine = () => el('div', { class: 'live-line' }, el('span', { text: '● FETCHING' }), el('span', { text: S.activeStage }));

// Every chip keeps one card element for the life of the page, keyed by its
// MPN. Its inside is drawn when the card first comes near the window, and
// again only when the chip's record changes: a poll that changes nothing
// touches no card, and one changed chip redraws one card.
const cards = new Map(); // MPN -> { el, drawn: the record revision drawn (-1 none), stamp and pics: of its pictures }
const revs = new Map(); // MPN -> revision of its record, counted up on each change
const near = new Set(); // MPNs whose cards are on screen or close to it
// The browser already tracks which cards are near the window (those it
// lays out and paints, `content-visibility: auto`) and says so on each card;
// an observer of a thousand cards of its own would redo that work on every
// frame. Where the browser does not say, the observer does it.
//
// A card that comes near is drawn at once only when it is inside the window;
// one in the margin around it is drawn when the page is idle, before it is
// scrolled into view. (The browser says "near" while it updates the screen:
// drawing twenty cards there would hold up the frame a keystroke waits for.)
function nearChanged(mpn, isNear) {
  if (!isNear) { near.delete(mpn); laterDraws.delete(mpn); return; }
  near.add(mpn);
  const entry = cards.get(mpn);
  if (!entry || entry.drawn === (revs.get(mpn) || 0)) return;
  if (inView(entry.el)) drawCard(mpn);
  else { laterDraws.add(mpn); drawLater(); }
}
const laterDraws = new Set();
let drawLaterBooked = false;
const whenIdle = window.requestIdleCallback ? (fn) => window.requestIdleCallback(fn, { timeout: 250 })
  : (fn) => setTimeout(fn, 50);
function drawLater() {
  if (drawLaterBooked) return;
  drawLaterBooked = true;
  whenIdle(() => {
    drawLaterBooked = false;
    // A short turn: a key pressed meanwhile waits for no more than this.
    const until = performance.now() + IDLE_TURN_MS;
    let atLeast = 4;
    for (const mpn of laterDraws) {
      if (atLeast-- <= 0 && performance.now() > until) break;
      laterDraws.delete(mpn);
      if (near.has(mpn)) drawCard(mpn);
    }
    if (laterDraws.size) drawLater();
  });
}
const SAYS_NEAR = 'oncontentvisibilityautostatechange' in HTMLElement.prototype;
const nearWatch = SAYS_NEAR ? null : new IntersectionObserver((entries) => {
  for (const e of entries) nearChanged(e.target.dataset.mpn, e.isIntersecting);
}, { rootMargin: NEAR_MARGIN });

function cardEntry(mpn) {
  let entry = cards.get(mpn);
  if (!entry) {
    const node = document.createElement('article');
    node.className = 'card';
    node.dataset.mpn = mpn;
    node.tabIndex = 0;
    node.classList.toggle('selected', mpn === S.selected);
    node.classList.toggle('active', mpn === S.activeMpn);
    entry = { el: node, drawn: -1, stamp: 0, pics: null };
    cards.set(mpn, entry);
    nearWatch?.observe(node);
  }
  return entry;
}
function dropCard(mpn) {
  const entry = cards.get(mpn);
  if (entry) { nearWatch?.unobserve(entry.el); entry.el.remove(); }
  cards.delete(mpn); near.delete(mpn); revs.delete(mpn);
  dropFlats(mpn);
}
// Draws the card when what it shows is older than the record, or always
// with `force` (a pick, a pending orientation); `fresh` fetches new pictures.
function drawCard(mpn, force = false, fresh = false) {
  const entry = cards.get(mpn);
  const c = findChip(mpn);
  if (!entry || !c) return;
  const rev = revs.get(mpn) || 0;
  if (entry.drawn === rev && !force) return;
  // Pictures of one library answer share its time; a redraw the user asked
  // for fetches anew, and a changed record whose pictures are the same keeps
  // their stamp (the browser neither fetches nor decodes them again).
  const pics = pictureKey(c);
  if (fresh) entry.stamp = Date.now();
  else if (!entry.stamp || (entry.drawn !== rev && entry.pics !== pics)) entry.stamp = S.stamp;
  entry.pics = pics;
  // A part of the card that comes out the same as the one shown (most of a
  // card when a file was added to the chip) stays: the browser has nothing to
  // lay out or paint again there, and its pictures are neither fetched nor
  // drawn again. Parts are compared as they were drawn, before their
  // pictures loaded or failed.
  const shown = [...entry.el.children];
  const kids = cardContent(c, {}, entry.stamp).map((part) => {
    const markup = part.outerHTML;
    const i = shown.findIndex((old) => drawnAs.get(old) === markup);
    if (i >= 0) return shown.splice(i, 1)[0];
    drawnAs.set(part, markup);
    if (pictureHold) holdPictures(part);
    return part;
  });
  placeChildren(entry.el, kids);
  if (S.menu && !S.menu.anchor.isConnected) closeMenu();
  entry.drawn = rev;
}
const drawnAs = new WeakMap(); // a card's part -> its markup when it was drawn
// While the user filters, the pictures of the cards a filter brings up wait a
// moment. A key's frame then paints the cards alone: a symbol or footprint
// picture costs the main thread 10-25 ms to read once it arrives, and on a
// small machine the pictures of a screenful of new cards arriving while that
// frame was painted made the first key after a pause take half as long again
// to show (medians of 88-104 ms against 64-72). The next key may filter the
// cards away anyway. (A lazy image without an address fetches nothing and,
// unlike a failed one, shows no error.)
const PICTURE_HOLD_MS = 250;
const heldPictures = new Map(); // image -> its address
let pictureHold = 0; // the timer that lets them go
function holdPicturesAWhile() {
  clearTimeout(pictureHold);
  pictureHold = setTimeout(() => {
    pictureHold = 0;
    for (const [i, src] of heldPictures) if (!i.hasAttribute('src')) i.src = src;
    heldPictures.clear();
  }, PICTURE_HOLD_MS);
}
// The pictures under `root` that have not arrived: those of new cards, and
// those of cards drawn earlier whose lazy pictures a filter brings near.
function holdPictures(root) {
  for (const i of root.querySelectorAll('img[src]')) {
    if (!i.complete) { heldPictures.set(i, i.getAttribute('src')); i.removeAttribute('src'); }
  }
}
// What a card's pictures depend on: the symbol's render time (a render
// writes all pictures), which pictures there are, the orientation, render
// errors and the source entries.
function pictureKey(c) {
  return JSON.stringify([c.sym_rev, c.has_thumb_symbol, c.has_thumb_footprint, c.has_thumb_chip3d, c.has_thumb_chip3d_yup,
    c.chosen_up_axis, c.inferred_up_axis, c.thumb_errors, c.symbol_sources, c.footprint_sources]);
}
// A chip's card (and its zoomed copy) show a change made on the page.
function redrawChip(mpn, fresh) {
  const entry = cards.get(mpn);
  if (entry) {
    if (near.has(mpn) || entry.el.isConnected && entry.el.getBoundingClientRect().height > 0 && inView(entry.el)) drawCard(mpn, true, fresh);
    else { entry.drawn = -1; if (fresh) entry.stamp = Date.now(); }
  }
  if (S.zoom && S.zoom.mpn === mpn) renderZoom();
}
function inView(node) { const r = node.getBoundingClientRect(); return r.bottom > 0 && r.top < window.innerHeight; }
// The live line and the highlight of one card follow the activity.
function paintActive(mpn) {
  const entry = cards.get(mpn);
  if (!entry) return;
  const on = mpn === S.activeMpn;
  entry.el.classList.toggle('active', on);
  if (entry.drawn < 0) { if (on) drawCard(mpn); return; }
  const line = entry.el.querySelector(':scope > .live-line');
  if (on && !line) entry.el.querySelector(':scope > .card-head')?.after(liveLine());
  else if (!on && line) line.remove();
  else if (on) line.lastChild.textContent = S.activeStage;
}
function ignoreCardClick(e) { return !!e.target.closest('button, a, input, select, .tile, .menu, .g3d, .lbr'); }

// ------------------------------------------------------------------ filters
function projectMpns(name) {
  const p = S.projects && isObj(S.projects.projects) ? S.projects.projects[name] : null;
  return p && Array.isArray(p.mpns) ? p.mpns : null;
}
// What the search box looks in, made once per record (a record is replaced,
// never changed, when the chip changes).
const searchKeys = new WeakMap();
function searchKey(c) {
  let k = searchKeys.get(c);
  if (k === undefined) { k = `${c.mpn} ${str(c.vendor)} ${str(c.package)}`.toLowerCase(); searchKeys.set(c, k); }
  return k;
}
function matches(c) {
  if (S.projectFilter) { const m = projectMpns(S.projectFilter); if (!m || !m.includes(c.mpn)) return false; }
  if (S.search && !searchKey(c).includes(S.search.toLowerCase())) return false;
  if (S.vendor && c.vendor !== S.vendor) return false;
  if (S.status === 'full' && !c.fully_bundled) return false;
  if (S.status === 'stub' && c.fully_bundled) return false;
  if (S.status === 'no-info' && c.has_info) return false;
  if (S.status === 'no-pdf' && c.has_pdf) return false;
  return true;
}
const anyFilter = () => !!(S.projectFilter || S.search || S.vendor || S.status);
function clearFilters() {
  S.projectFilter = null; S.search = ''; S.vendor = ''; S.status = '';
  $('q').value = ''; $('f-vendor').value = ''; $('f-status').value = '';
  renderFiltered();
}

// ------------------------------------------------------------------ rendering
// After a filter change: the grid, the tabs, and the attention list that
// follows the filters.
function renderFiltered() {
  holdPicturesAWhile();
  renderGrid();
  holdPictures($('grid'));
  renderTabs();
  // The attention list follows the filters a frame later: the grid answers
  // the keystroke first.
  if (!S.selected) afterNextFrame(() => { if (!S.selected) renderDetail(); });
}
let frameWork = null;
function afterNextFrame(fn) {
  if (frameWork) { frameWork.fn = fn; return; }
  frameWork = { fn };
  requestAnimationFrame(() => setTimeout(() => { const { fn: f } = frameWork; frameWork = null; f(); }, 0));
}
function renderAll() {
  renderGrid();
  renderHeader();
  renderTabs();
  if (!S.selected) renderDetail();
  if (S.zoom) renderZoom();
}
// What the filters leave, in order, with the working chip first when they
// hide it. Card elements are reused, so an unchanged grid is left alone and
// a changed one only moves cards around.
//
// The cards sit in blocks of a few rows each. The browser skips a block off
// screen whole (no style, layout or paint of its cards), so a keystroke that
// puts a thousand cards back, or a poll that redraws one, costs the blocks
// near the window and not the whole library.
const gridParts = { note: null, noteKey: null, divider: null, empty: null, held: null };
const blocks = []; // the grid's blocks in order; those past the cards shown are detached
let blockCols = 0; // the columns the cards were last cut into blocks for
function renderGrid() {
  const grid = $('grid');
  if (!S.library) {
    grid.replaceChildren(el('div', { class: 'empty' }, S.loadError ? 'load error: ' + S.loadError : 'loading library…'));
    return;
  }
  const chips = chipsOf();
  const shown = chips.filter(matches);
  const active = S.activeMpn ? findChip(S.activeMpn) : null;
  const hidden = active && !matches(active) ? active : null;
  const top = [];
  if (hidden) {
    const why = S.projectFilter && !(projectMpns(S.projectFilter) || []).includes(hidden.mpn) ? `project “${S.projectFilter}”` : 'the current filter';
    if (gridParts.noteKey !== `${hidden.mpn}\n${why}`) {
      const clear = el('button', { class: 'tb', type: 'button' }, 'Clear filters');
      clear.addEventListener('click', clearFilters);
      gridParts.note = el('div', { class: 'note', role: 'note' }, el('span', { class: 'mono', text: hidden.mpn }),
        el('span', { text: `is being worked on but is hidden by ${why}.` }), clear);
      gridParts.noteKey = `${hidden.mpn}\n${why}`;
    }
    gridParts.held ||= el('div', { class: 'cards held' });
    top.push(gridParts.note, gridParts.held);
    if (shown.length) top.push(gridParts.divider ||= el('div', { class: 'divider' }));
  }
  // Cards keep the library's order under every filter, so a new filter only
  // takes cards out of blocks or puts them back.
  const shownCards = shown.map((c) => cardEntry(c.mpn).el);
  blockCols = gridColumns();
  const perBlock = blockCols * BLOCK_ROWS;
  const count = Math.ceil(shownCards.length / perBlock);
  while (blocks.length < count) blocks.push(el('div', { class: 'cards' }));
  for (let i = 0; i < count; i++) top.push(blocks[i]);
  if (!shown.length && !hidden) top.push(gridParts.empty ||= el('div', { class: 'empty' }, 'no chips match filters'));
  let moved = placeChildren(grid, top);
  if (hidden) moved = placeChildren(gridParts.held, [cardEntry(hidden.mpn).el]) || moved;
  for (let i = 0; i < count; i++) {
    const block = blocks[i], part = shownCards.slice(i * perBlock, (i + 1) * perBlock);
    if (placeChildren(block, part)) {
      moved = true;
      // A block's room until the browser has drawn it once (then it keeps
      // the height it was drawn at).
      block.style.containIntrinsicSize = `auto ${Math.ceil(part.length / blockCols) * (CARD_H + CARD_GAP) - CARD_GAP}px`;
    }
  }
  if (moved && S.menu && !S.menu.anchor.isConnected) closeMenu();
  const words = anyFilter() ? `${shown.length} of ${chips.length} shown` : `${chips.length} chips`;
  if ($('shown').textContent !== words) $('shown').textContent = words;
  // The first cards are drawn at once (and the working one, which the
  // browser never reports as near: it is always drawn); the others as they
  // come near.
  if (S.activeMpn && cards.has(S.activeMpn)) drawCard(S.activeMpn);
  const atOnce = Math.min(cardsOnFirstScreen(), shown.length);
  for (let i = 0; i < atOnce; i++) drawCard(shown[i].mpn);
}
// Makes `kids` the element children of `parent`, in order, touching only
// those that are not already in their place; true when anything moved.
function placeChildren(parent, kids) {
  const now = parent.children;
  let same = now.length === kids.length;
  for (let i = 0; same && i < kids.length; i++) same = now[i] === kids[i];
  if (same) return false;
  const wanted = new Set(kids);
  for (const node of [...now]) if (!wanted.has(node)) node.remove();
  let next = parent.firstElementChild;
  for (const node of kids) {
    if (node === next) next = next.nextElementSibling;
    else parent.insertBefore(node, next);
  }
  return true;
}
// How many columns the grid has (the rule of styles.css: one column on a
// phone, else as many cards of the least width as fit), and how many cards
// fill the window from the top of the grid: those are drawn at once, the
// others when the browser says they are near. The grid's width is kept by an
// observer, so asking costs no layout.
let gridWidth = 0;
const PHONE = window.matchMedia('(max-width: 759px)');
function gridColumns() {
  if (PHONE.matches) return 1;
  const w = gridWidth || $('grid').clientWidth;
  return Math.max(1, Math.floor((w + CARD_GAP) / (CARD_MIN_W + CARD_GAP)));
}
function cardsOnFirstScreen() {
  if (!gridWidth) return CARDS_DRAWN_AT_ONCE;
  const rows = Math.ceil(window.innerHeight / (CARD_H + CARD_GAP)) + 1;
  return Math.min(CARDS_DRAWN_AT_ONCE, gridColumns() * rows);
}
function renderHeader() {
  const lib = S.library;
  const subj = S.activeMpn || S.selected || null;
  $('subj-mpn').textContent = subj || '—';
  $('subj-mpn').title = subj || '';
  const pill = $('subj-pill');
  if (!subj) { pill.hidden = true; } else {
    pill.hidden = false;
    const c = findChip(subj);
    if (subj === S.activeMpn) { pill.className = 'pill fetching'; pill.textContent = 'FETCHING'; pill.title = S.activeStage; }
    else if (c && c.fully_bundled) { pill.className = 'pill full'; pill.textContent = 'FULL'; pill.title = 'Every CAD file is present'; }
    else { pill.className = 'pill stub'; pill.textContent = 'STUB'; pill.title = 'Not every CAD file is present yet'; }
  }
  const counts = $('counts');
  if (!lib) { counts.replaceChildren(); return; }
  const full = Number(lib.fully_count) || 0, stubs = Number(lib.stub_count) || 0;
  const part = (n, w) => el('span', null, el('b', { text: String(n) }), ' ' + w);
  counts.replaceChildren(part(full + stubs, 'cards'), part(full, 'full'), part(stubs, 'stubs'),
    el('span', { title: 'Size of the whole library on disk' }, el('b', { text: String(Math.round((Number(lib.total_size) || 0) / MB)) }), ' MB'));
}
let tabsShown = null;
function renderTabs() {
  const tabs = $('tabs');
  const projects = S.projects && isObj(S.projects.projects) ? S.projects.projects : null;
  if (!projects || !Object.keys(projects).length) { tabs.hidden = true; tabs.replaceChildren(); return; }
  tabs.hidden = false;
  const chips = chipsOf();
  const mk = (name, label, count, isActive) => {
    const b = el('button', { class: 'tab', type: 'button', role: 'tab', 'aria-selected': String(S.projectFilter === name), 'data-project': name || '' },
      label, el('span', { class: 'n', text: String(count) }), isActive ? el('span', { class: 'act', title: 'active project (the agent works here)' }) : null);
    b.addEventListener('click', () => { S.projectFilter = name; renderFiltered(); });
    return b;
  };
  const names = Object.keys(projects).sort();
  const counts = names.map((name) => {
    const p = projects[name];
    const mpns = new Set(isObj(p) && Array.isArray(p.mpns) ? p.mpns : []);
    return chips.reduce((n, c) => n + (mpns.has(c.mpn) ? 1 : 0), 0);
  });
  const key = JSON.stringify([S.projectFilter, chips.length, counts, S.projects]);
  if (key === tabsShown && !tabs.hidden) return;
  tabsShown = key;
  const list = [mk(null, 'All chips', chips.length, false)];
  names.forEach((name, i) => {
    const p = projects[name];
    const b = mk(name, name, counts[i], S.projects.active === name);
    if (isObj(p) && str(p.description)) b.title = p.description;
    list.push(b);
  });
  tabs.replaceChildren(...list);
}
let vendorsShown = null;
function fillVendors() {
  const sel = $('f-vendor');
  const vendors = [...new Set(chipsOf().map((c) => str(c.vendor)).filter(Boolean))].sort((a, b) => a.localeCompare(b));
  if (S.vendor && !vendors.includes(S.vendor)) vendors.push(S.vendor);
  const key = JSON.stringify(vendors);
  if (key === vendorsShown) return;
  vendorsShown = key;
  sel.replaceChildren(el('option', { value: '' }, 'All vendors'), ...vendors.map((v) => el('option', { value: v }, v)));
  sel.value = S.vendor;
}
function headerHeight() { return getComputedStyle($('top')).position === 'sticky' ? $('top').getBoundingClientRect().height : 0; }
function cardOf(mpn) { const e = cards.get(mpn); return e && $('grid').contains(e.el) ? e.el : null; }
function bringActiveForward() {
  if (!S.activeMpn || S.view !== 'grid') return;
  const card = cardOf(S.activeMpn);
  if (!card) return;
  const r = card.getBoundingClientRect();
  const visible = r.top >= headerHeight() && r.bottom <= window.innerHeight;
  if (!visible) card.scrollIntoView({ behavior: 'smooth', block: 'center' });
  if (S.autoZoom && S.pendingAutoZoom === S.activeMpn) { S.pendingAutoZoom = null; openZoom(S.activeMpn); }
}

// ------------------------------------------------------------------ menus
function openMenu(anchor, build) {
  closeMenu();
  const m = el('div', { class: 'menu', role: 'menu' });
  m.addEventListener('click', (e) => e.stopPropagation());
  m.addEventListener('dblclick', (e) => e.stopPropagation());
  build(m);
  document.body.append(m);
  if (!document.body.classList.contains('narrow')) {
    const r = anchor.getBoundingClientRect();
    const mw = m.offsetWidth, mh = m.offsetHeight;
    let left = Math.min(r.left, window.innerWidth - mw - 8);
    let top = r.bottom + 4;
    if (top + mh > window.innerHeight - 8 && r.top - mh - 4 > 8) top = r.top - mh - 4;
    m.style.left = Math.max(8, left) + 'px';
    m.style.top = Math.max(8, top) + 'px';
  }
  anchor.setAttribute('aria-expanded', 'true');
  S.menu = { el: m, anchor };
  const first = m.querySelector('button');
  if (first) first.focus({ preventScroll: true });
}
function closeMenu() {
  if (!S.menu) return;
  S.menu.anchor.setAttribute('aria-expanded', 'false');
  S.menu.el.remove();
  S.menu = null;
}
document.addEventListener('pointerdown', (e) => {
  if (S.menu && !S.menu.el.contains(e.target) && !S.menu.anchor.contains(e.target)) closeMenu();
}, true);
window.addEventListener('scroll', () => { if (S.menu && !document.body.classList.contains('narrow')) closeMenu(); }, { passive: true });
window.addEventListener('resize', () => closeMenu());

// ------------------------------------------------------------------ card actions
function holdButton(b, ms) { if (!b) return; b.disabled = true; b.classList.add('busy'); setTimeout(() => { b.disabled = false; b.classList.remove('busy'); }, ms); }
async function kick(c, action, b) {
  holdButton(b, CARD_ACTION_MS);
  const r = await request('POST', `/api/${action}/${enc(c.mpn)}`);
  console.log(`[partwell] ${action} ${c.mpn}:`, r.data);
  if (r.ok) toast(`${action === 'validate' ? 'Validation' : 'Thumbnail render'} started for ${c.mpn} — the card updates when it finishes.`, { kind: 'ok' });
  else toast(`Could not start ${action} for ${c.mpn}: ${r.error}`, { kind: 'err' });
}
function refetchMenu(anchor, c) {
  openMenu(anchor, (m) => {
    m.append(el('h4', { text: `re-fetch for ${c.mpn}` }));
    for (const [source, format] of REFETCH) {
      const item = el('button', { class: 'mi', type: 'button', role: 'menuitem', 'data-source': source, 'data-format': format },
        el('span', { text: `${FORMAT_WORDS[format]} from ${SOURCE_WORDS[source]}` }), el('span', { class: 'k', text: format }));
      item.addEventListener('click', async () => {
        closeMenu();
        holdButton(anchor, CARD_ACTION_MS);
        const r = await request('POST', `/api/refetch/${enc(c.mpn)}?format=${enc(format)}&source=${enc(source)}`);
        console.log(`[partwell] refetch ${c.mpn} ${format} ${source}:`, r.data);
        if (r.ok) toast(`Re-fetching ${FORMAT_WORDS[format]} for ${c.mpn} from ${SOURCE_WORDS[source]} — watch the activity bar.`, { kind: 'ok' });
        else toast(`Could not start the re-fetch: ${r.error}`, { kind: 'err' });
      });
      m.append(item);
    }
  });
}
async function reveal(mpn, b) {
  holdButton(b, CARD_ACTION_MS);
  const r = await request('POST', '/api/reveal', { mpn });
  if (r.ok && isObj(r.data) && r.data.ok) toast(`Revealed ${str(r.data.path) || (mpn || 'the library')} in the editor.`, { kind: 'ok' });
  else toast(`Could not reveal the folder: ${r.error}` + (isObj(r.data) && str(r.data.stderr) ? ` — ${r.data.stderr}` : ''), { kind: 'err' });
}
async function setOrientation(c, axis) {
  S.marks[c.mpn] = { at: Date.now(), rev: c.sym_rev };
  redrawChip(c.mpn, false);
  const r = await request('POST', '/api/orientation', { mpn: c.mpn, axis });
  if (!r.ok || !isObj(r.data) || r.data.ok !== true) {
    delete S.marks[c.mpn];
    redrawChip(c.mpn, false);
    toast('Could not set orientation: ' + r.error, { kind: 'err' });
    return;
  }
  toast(`${c.mpn}: up-axis set to ${axisName(axis)}; re-rendering the symbol…`, { kind: 'ok' });
  await refreshLibrary(true);
  if (!S.orientTimer) {
    S.orientTimer = setInterval(async () => {
      await refreshLibrary(false);
      checkMarks();
    }, ORIENT_POLL_MS);
  }
}
function checkMarks() {
  const cleared = [];
  for (const [mpn, mark] of Object.entries(S.marks)) {
    const c = findChip(mpn);
    if (!c || c.sym_rev !== mark.rev || Date.now() - mark.at > SYM_REFRESH_CAP_MS) { delete S.marks[mpn]; cleared.push(mpn); }
  }
  if (!Object.keys(S.marks).length && S.orientTimer) { clearInterval(S.orientTimer); S.orientTimer = null; }
  for (const mpn of cleared) redrawChip(mpn, true);
}

// ------------------------------------------------------------------ open in a tool / send to
const inFrame = (() => { try { return window.self !== window.top; } catch { return true; } })();
function whereOpened() {
  if (inFrame) return 'in the workspace (embedded view)';
  if (document.body.classList.contains('narrow')) return 'in a new tab on this phone';
  return 'in a new browser tab';
}
function openTargets(c) {
  const t = [];
  if (c.has_sym) t.push(['symbol', activeSource(c, 'symbol').entry?.method || '', 'Symbol viewer']);
  if (c.has_mod) t.push(['footprint', activeSource(c, 'footprint').entry?.method || '', 'Footprint viewer']);
  if (c.has_sym || c.has_mod) t.push(['lbr', '', 'Library viewer (.lbr)']);
  if (c.has_step) t.push(['chip3d', '', '3D viewer (STEP)']);
  if (c.has_step && c.has_mod) t.push(['partloom', '', c.pin1_signed ? 'Pin-1 tool · review sign-off' : 'Pin-1 tool · sign off']);
  if (sourcesOf(c, 'symbol').some((e) => e.method === 'pinmine')) t.push(['symbol', 'pinmine', 'Datasheet extraction']);
  if (c.has_pdf) t.push(['datasheet', '', 'Datasheet (PDF)']);
  if (Array.isArray(c.files) && c.files.includes(`${c.mpn}-3d-iso-yup-lg.png`)) t.push(['chip3d-yup', '', '3D render, Y up (large)']);
  return t;
}
function openRow(c) {
  const row = el('div', { class: 'btnrow' });
  const targets = openTargets(c);
  for (const [kind, source, label] of targets) {
    const b = el('button', { class: 'tb', type: 'button', 'data-open': kind, 'data-source': source || null }, icon('ext'), label);
    b.addEventListener('click', (e) => { e.stopPropagation(); openIn(c, kind, source, label, b); });
    row.append(b);
  }
  if (!targets.length) row.append(el('span', { class: 'muted', text: 'Nothing to open yet.' }));
  return row;
}
async function openIn(c, kind, source, label, b) {
  // The tab has to be opened inside the click, or the browser blocks it.
  let tab = null;
  if (kind !== 'partloom') {
    tab = window.open('', '_blank');
    if (tab) { try { tab.document.title = `opening ${label}…`; tab.document.body.textContent = `Opening ${label} for ${c.mpn}…`; } catch { /* not ours to write */ } }
  }
  holdButton(b, OPEN_SEND_MS);
  const r = await request('POST', '/api/open', { mpn: c.mpn, kind, source: source || '' });
  if (!r.ok || !isObj(r.data) || r.data.ok !== true) {
    if (tab) tab.close();
    toast(`Could not open ${label}: ${r.error}`, { kind: 'err' });
    return;
  }
  if (kind === 'partloom') { toast(`Pin-1 tool opened for ${c.mpn} in its own window.`, { kind: 'ok' }); return; }
  const raw = str(r.data.url);
  const url = safeHref(raw) || (raw.startsWith('/') && !raw.startsWith('//') ? raw : null);
  if (!url) { if (tab) tab.close(); toast(`Could not open ${label}: the server gave no usable address.`, { kind: 'err' }); return; }
  if (tab) {
    try { tab.opener = null; } catch { /* ignore */ }
    tab.location.href = url;
    toast(`${label} for ${c.mpn} opened ${whereOpened()}.` + (r.data.desktopBridge === true ? ' Ruvo Desktop is connected.' : ''), { kind: 'ok' });
  } else {
    toast(`${label} for ${c.mpn} is ready — the browser blocked the new tab:`, { kind: 'info', link: { href: url, text: 'open it' } });
  }
}
function sendRow(c) {
  const row = el('div', { class: 'btnrow', 'data-send-row': '' });
  for (const [target, label] of TARGETS) {
    const b = el('button', { class: 'tb', type: 'button', 'data-target': target }, icon('send'), label);
    b.addEventListener('click', (e) => { e.stopPropagation(); sendTo(c, target, label, row, b); });
    row.append(b);
  }
  return row;
}
async function sendTo(c, target, label, row, b) {
  const buttons = [...row.querySelectorAll('button')];
  buttons.forEach((x) => { x.disabled = true; });
  const restore = setTimeout(() => buttons.forEach((x) => { x.disabled = false; }), OPEN_SEND_MS);
  const r = await request('POST', '/api/deliver', { mpn: c.mpn, target });
  const d = isObj(r.data) ? r.data : {};
  if (r.ok && d.needsBridge === true) { bridgeDialog(c, d, label); return; }
  if (r.ok && d.ok === true) {
    b.classList.add('done');
    b.replaceChildren(icon('check'), label);
    toast(str(d.message) || `Delivered ${c.mpn} to ${label}.`, { kind: 'ok' });
    return;
  }
  clearTimeout(restore);
  buttons.forEach((x) => { x.disabled = false; });
  const msg = str(d.message) || (r.ok ? str(d.error) : r.error) || `HTTP ${r.status}`;
  if (str(d.claudePrompt)) { promptDialog(c, d, label, msg); return; }
  toast(`${label}: ${msg}`, { kind: 'err' });
}
function bridgeDialog(c, d, label) {
  const target = str(d.target) || label;
  const title = d.exportWorks === true ? `Import ${c.mpn} into ${target}` : `${target}: no direct import yet`;
  const body = el('div', { class: 'body' }, el('p', { text: str(d.message) }));
  if (str(d.importHint)) body.append(el('div', { class: 'hint', text: str(d.importHint) }));
  const links = el('div', { class: 'links' });
  const a = str(d.assetUrl);
  if (a.startsWith('/') && !a.startsWith('//')) links.append(el('a', { class: 'tb primary', href: api(a), download: '' }, icon('download'), 'Download the .lbr'));
  const contrib = safeHref(d.contribute);
  if (contrib) links.append(el('a', { class: 'tb', href: contrib, target: '_blank', rel: 'noopener' }, icon('ext'), 'Contribute on the wiki'));
  body.append(links);
  openDialog(title, body, 'bridge');
}
function promptDialog(c, d, label, msg) {
  const ta = el('textarea', { class: 'prompt', readonly: true });
  ta.value = str(d.claudePrompt);
  const copy = el('button', { class: 'tb', type: 'button' }, icon('copy'), 'Copy prompt');
  copy.addEventListener('click', async () => {
    try { await navigator.clipboard.writeText(ta.value); toast('Prompt copied.', { kind: 'ok' }); } catch { ta.select(); document.execCommand && document.execCommand('copy'); }
  });
  const body = el('div', { class: 'body' }, el('p', { text: msg }), ta, el('div', { class: 'links', style: 'margin-top:8px' }, copy));
  openDialog(`${label}: not delivered`, body, 'prompt');
}

// ------------------------------------------------------------------ overlays
function openDialog(title, body, kind, extraClass, bare) {
  const closeBtn = el('button', { class: 'ib', type: 'button', title: 'Close (Esc)', 'aria-label': 'Close' }, icon('close'));
  const dlg = el('div', { class: 'dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
    el('header', { class: bare ? 'bare' : null }, el('h2', { text: title }), closeBtn), body);
  const ov = el('div', { class: 'overlay ' + (extraClass || ''), 'data-overlay': kind }, dlg);
  const entry = { el: ov, kind, onClose: null, close: () => closeOverlay(entry) };
  ov.addEventListener('click', (e) => { if (e.target === ov) entry.close(); });
  closeBtn.addEventListener('click', () => entry.close());
  document.body.append(ov);
  S.overlays.push(entry);
  const f = dlg.querySelector('input, textarea, button:not(.ib)') || closeBtn;
  f.focus({ preventScroll: true });
  return entry;
}
function closeOverlay(entry) {
  const i = S.overlays.indexOf(entry);
  if (i >= 0) S.overlays.splice(i, 1);
  entry.el.remove();
  if (entry.onClose) entry.onClose();
}
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    if (S.menu) { closeMenu(); e.preventDefault(); return; }
    if (S.overlays.length) { S.overlays[S.overlays.length - 1].close(); e.preventDefault(); return; }
    if (!$('info-pop').hidden) { $('info-pop').hidden = true; return; }
    if (document.body.classList.contains('narrow') && S.selected) { deselect(); }
    return;
  }
  if (e.key === '/' && !e.ctrlKey && !e.metaKey && !/^(INPUT|TEXTAREA|SELECT)$/.test(document.activeElement?.tagName || '') && S.view === 'grid') {
    e.preventDefault(); $('q').focus();
  }
});

// ------------------------------------------------------------------ zoomed card
function openZoom(mpn) {
  if (!findChip(mpn)) return;
  if (S.zoom) { S.zoom.mpn = mpn; renderZoom(); return; }
  const body = el('div', { class: 'body' });
  const entry = openDialog(mpn, body, 'zoom', 'zoom', true);
  S.zoom = { mpn, entry, body, timer: null, status: null };
  entry.onClose = () => { clearInterval(S.zoom.timer); S.zoom = null; };
  S.zoom.timer = setInterval(zoomStatus, ZOOM_STATUS_MS);
  renderZoom();
  zoomStatus();
}
function renderZoom() {
  const z = S.zoom;
  const c = findChip(z.mpn);
  if (!c) { z.entry.close(); return; }
  z.entry.el.querySelector('.dialog > header h2').textContent = c.mpn;
  z.entry.el.querySelector('.dialog').setAttribute('aria-label', c.mpn);
  const status = el('div', { class: 'zstatus' }, el('span', { class: 'dot' }), el('span', { class: 'st', text: 'checking activity…' }));
  z.status = status;
  const card = el('article', { class: 'card' + (c.mpn === S.activeMpn ? ' active' : '') }, ...cardContent(c, { zoom: true }, Date.now()));
  z.body.replaceChildren(card,
    el('div', { class: 'zrows' }, el('span', { class: 'lab', text: 'Open in' }), openRow(c), el('span', { class: 'lab', text: 'Send to' }), sendRow(c)),
    status);
  paintZoomStatus();
}
async function zoomStatus() {
  const r = await request('GET', '/api/activity');
  if (r.ok) { S.lastActivity = isObj(r.data) ? r.data : {}; paintZoomStatus(); }
}
function paintZoomStatus() {
  const z = S.zoom;
  if (!z || !z.status) return;
  const a = S.lastActivity || {};
  const st = z.status.querySelector('.st');
  const mpn = str(a.mpn), stage = str(a.stage), age = Number(a._age_seconds) || 0;
  const working = mpn && !TERMINAL.has(stage.trim().toLowerCase()) && age <= STALE_S;
  z.status.classList.toggle('live', !!(working && mpn === z.mpn));
  if (mpn === z.mpn && working) st.textContent = `working — ${stage}`;
  else if (mpn === z.mpn && stage) st.textContent = `idle · last: ${stage} · ${fmtAge(age)}`;
  else if (working) st.textContent = `no activity on this chip · the agent is on ${mpn}`;
  else st.textContent = 'no activity on this chip';
}

// ------------------------------------------------------------------ detail panel
function markSelected(mpn) {
  if (S.selected) cards.get(S.selected)?.el.classList.remove('selected');
  S.selected = mpn;
  if (mpn) cards.get(mpn)?.el.classList.add('selected');
}
async function select(mpn) {
  markSelected(mpn);
  renderHeader();
  S.detailState = 'loading';
  renderDetail();
  await loadDetail();
}
async function loadDetail() {
  const mpn = S.selected;
  if (!mpn) return;
  const r = await request('GET', `/api/chip/${enc(mpn)}?v=${Date.now()}`);
  if (S.selected !== mpn) return;
  if (r.ok && isObj(r.data)) { S.detail = r.data; S.detailState = 'ok'; } else { S.detail = null; S.detailState = 'failed'; }
  renderDetail();
}
function deselect() {
  markSelected(null);
  S.detail = null; S.detailState = 'none';
  renderHeader(); renderDetail();
}
function renderDetail() {
  const aside = $('detail');
  if (S.view !== 'grid') { aside.hidden = true; return; }
  aside.hidden = false;
  aside.classList.toggle('idle', !S.selected);
  if (!S.selected) { showAttention(aside); return; }
  attentionShown = null;
  const closeBtn = el('button', { class: 'ib closex', type: 'button', title: 'Close', 'aria-label': 'Close detail' }, icon('close'));
  closeBtn.addEventListener('click', deselect);
  const c = S.detail;
  if (S.detailState !== 'ok' || !c) {
    aside.replaceChildren(el('div', { class: 'dh' }, el('div', { class: 'row' }, el('h2', { text: S.selected }), closeBtn)),
      el('div', { class: 'loadmsg', text: S.detailState === 'failed' ? 'failed to load' : 'loading…' }));
    return;
  }
  const line = [str(c.vendor) || '?', pkgOf(c)];
  if (str(c.family)) line.push(c.family);
  const files = Array.isArray(c.files) ? c.files.filter((f) => typeof f === 'string') : [];
  const tabDefs = [['actions', 'Actions'], ['details', 'Details'], ['files', `Files (${files.length})`]];
  const tabs = el('div', { class: 'dtabs', role: 'tablist' });
  for (const [id, label] of tabDefs) {
    const t = el('button', { class: 'tab', type: 'button', role: 'tab', 'aria-selected': String(S.detailTab === id), 'data-dtab': id }, label);
    t.addEventListener('click', () => { S.detailTab = id; renderDetail(); });
    tabs.append(t);
  }
  let body;
  if (S.detailTab === 'details') body = detailFields(c);
  else if (S.detailTab === 'files') body = detailFiles(c, files);
  else body = el('div', null,
    el('div', { class: 'sect' }, el('h3', { text: 'Open in' }), openRow(c)),
    el('div', { class: 'sect' }, el('h3', { text: 'Send to' }), sendRow(c)),
    el('div', { class: 'sect' }, el('h3', { text: 'Status' }), buildBadges(c)),
    descOf(c) ? el('div', { class: 'sect' }, el('h3', { text: 'What it is' }), el('div', { text: descOf(c) })) : null);
  aside.replaceChildren(
    el('div', { class: 'dh' }, el('div', { class: 'row' }, el('h2', { text: c.mpn }), closeBtn), el('div', { class: 'sub', text: line.join(' · ') }), tabs),
    el('div', { class: 'db', role: 'tabpanel' }, body));
}
// With nothing selected the panel lists what needs a human's eye; it is
// redrawn only when what it lists changes.
let attentionShown = null;
function showAttention(aside) {
  const { key, build } = attentionList();
  if (key === attentionShown && aside.firstChild) return;
  attentionShown = key;
  aside.replaceChildren(...build());
}
const ATTENTION = [
  ['End of life — do not use', 'bad', (c) => lifecycleBadge(c)?.cls === 'eol'],
  ['Pin-1 mismatch between model and footprint', 'bad', (c) => pin1Badge(c)?.cls === 'bad'],
  ['Validation failed', 'bad', (c) => c.validation_status === 'unrecoverable'],
  ['Sources disagree', 'warn', (c) => c.validation_status === 'divergent'],
  ['Not recommended for new designs', 'warn', (c) => lifecycleBadge(c)?.cls === 'warn'],
  ['Thumbnail errors', 'warn', (c) => isObj(c.thumb_errors) && Object.values(c.thumb_errors).some((v) => str(v).trim())],
  ['No KiCad symbol or footprint yet', '', (c) => !(c.has_sym && c.has_mod)],
  ['No STEP model yet', '', (c) => !c.has_step],
  ['No datasheet yet', '', (c) => !c.has_pdf],
];
// Which concerns a record raises, worked out once per record (a changed chip
// brings a new record).
const concernsOf = new WeakMap();
function concerns(c) {
  let list = concernsOf.get(c);
  if (!list) { list = ATTENTION.map(([, , test]) => test(c)); concernsOf.set(c, list); }
  return list;
}
function attentionList() {
  const chips = chipsOf().filter(matches);
  const found = ATTENTION.map(([label, cls]) => [label, cls, []]);
  for (const c of chips) concerns(c).forEach((hit, i) => { if (hit) found[i][2].push(c); });
  const key = JSON.stringify([chips.length, found.map(([label, , hits]) => [label, hits.length, hits.slice(0, ATTENTION_LISTED).map((c) => c.mpn)])]);
  return { key, build: () => attentionNodes(chips, found) };
}
function attentionNodes(chips, found) {
  const box = el('div', { class: 'attn' });
  let any = false;
  for (const [label, cls, hits] of found) {
    if (!hits.length) continue;
    any = true;
    const grp = el('div', { class: 'grp' }, el('h3', null, el('span', { class: 'b ' + cls, text: String(hits.length) }), label));
    for (const c of hits.slice(0, ATTENTION_LISTED)) {
      const b = el('button', { class: 'mp', type: 'button', title: `Show ${c.mpn}` }, c.mpn);
      b.addEventListener('click', () => { const card = cardOf(c.mpn); if (card) card.scrollIntoView({ behavior: 'smooth', block: 'center' }); select(c.mpn); });
      grp.append(b);
    }
    if (hits.length > ATTENTION_LISTED) grp.append(el('span', { class: 'muted', text: `and ${hits.length - ATTENTION_LISTED} more` }));
    box.append(grp);
  }
  if (!any) box.append(el('div', { class: 'allgood', text: chips.length ? 'Nothing needs attention among the chips shown. ✓' : 'No chips shown.' }));
  return [el('div', { class: 'idlehead' }, el('h2', { text: 'Needs attention' }),
    el('div', { class: 'muted', text: 'Among the chips shown. Click a card for its files, details and actions.' })), box];
}
function detailFields(c) {
  const i = infoOf(c);
  const dl = el('dl', { class: 'kv' });
  for (const k of DETAIL_FIELDS) {
    const v = i[k];
    let text = v === undefined || v === null ? '' : typeof v === 'string' ? v : JSON.stringify(v);
    text = text.trim();
    const dd = el('dd', { class: text ? '' : 'q' });
    const href = safeHref(text);
    if (href) dd.append(el('a', { href, target: '_blank', rel: 'noopener noreferrer', text }));
    else dd.textContent = text || '?';
    dl.append(el('dt', { text: k }), dd);
  }
  const wrap = el('div', null, el('div', { class: 'sect' }, dl));
  const chain = Array.isArray(i.fetched_via_chain) ? i.fetched_via_chain.filter(isObj) : [];
  if (chain.length) {
    const tb = el('table', { class: 'ledger' });
    for (const e of chain) {
      const when = Number.isFinite(e.at) && e.at > 0 ? new Date(e.at * 1000).toISOString().slice(0, 16).replace('T', ' ') : '';
      tb.append(el('tr', null, el('td', { text: str(e.source) }), el('td', { text: str(e.outcome) }), el('td', { class: 'muted', text: [str(e.note), when].filter(Boolean).join(' · ') })));
    }
    wrap.append(el('div', { class: 'sect' }, el('h3', { text: 'Sourcing ledger' }), tb));
  }
  return wrap;
}
function detailFiles(c, files) {
  if (!files.length) return el('div', { class: 'muted', text: 'No files yet.' });
  const ul = el('ul', { class: 'files' });
  for (const f of files) ul.append(el('li', null, el('a', { href: assetUrl(c.mpn, f), target: '_blank', rel: 'noopener', text: f })));
  return ul;
}

// ------------------------------------------------------------------ views
function setView(v) {
  if (S.view === v && v !== 'grid') v = 'grid';
  S.view = v;
  $('grid-view').hidden = v !== 'grid';
  $('validate-view').hidden = v !== 'validate';
  $('sources-view').hidden = v !== 'sources';
  $('filters').hidden = v !== 'grid';
  $('v-grid').setAttribute('aria-pressed', String(v === 'grid'));
  $('v-validate').setAttribute('aria-pressed', String(v === 'validate'));
  $('v-sources').setAttribute('aria-pressed', String(v === 'sources'));
  clearInterval(S.validateTimer); S.validateTimer = null;
  if (v === 'validate') { loadValidate(); S.validateTimer = setInterval(loadValidate, VALIDATE_MS); }
  if (v === 'sources') loadSources();
  renderDetail();
  window.scrollTo({ top: 0 });
}
async function loadValidate() {
  const view = $('validate-view');
  const r = await request('GET', `/api/validate?v=${Date.now()}`);
  if (S.view !== 'validate') return;
  if (!r.ok || !isObj(r.data)) { if (!view.firstChild) view.replaceChildren(el('div', { class: 'empty', text: 'could not load the validation report: ' + r.error })); return; }
  renderValidate(r.data);
}
const tickMark = (ok) => (ok ? '✓' : '✗');
// The report names what counts as complete, with the words for each item.
function requiredItems(doc) {
  if (Array.isArray(doc.required_items)) {
    return doc.required_items.filter((i) => isObj(i) && typeof i.key === 'string')
      .map((i) => ({ key: i.key, short: str(i.short) || i.key, long: str(i.label) || i.key }));
  }
  return (Array.isArray(doc.required_keys) ? doc.required_keys : []).filter((k) => typeof k === 'string').map((k) => ({ key: k, short: k, long: k }));
}
function renderValidate(doc) {
  const view = $('validate-view');
  const sum = isObj(doc.summary) ? doc.summary : {};
  const total = Number(sum.total) || 0, complete = Number(sum.complete) || 0, incomplete = Number(sum.incomplete) || 0;
  const green = total > 0 && incomplete === 0;
  const head = el('div', { class: 'vsum' },
    el('span', { class: 'big', text: `${complete} / ${total} fully complete` }),
    el('span', { class: 'state ' + (green ? 'green' : 'red'), text: green ? 'ALL GREEN ✓' : `${incomplete} INCOMPLETE` }),
    typeof doc.project === 'string' && doc.project ? el('span', { class: 'proj' }, 'project ', el('b', { text: doc.project })) : el('span', { class: 'proj', text: 'whole library' }),
    el('span', { class: 'upd', text: 'updated ' + new Date().toLocaleTimeString() }));
  const list = el('div', { class: 'vlist' });
  const chips = Array.isArray(doc.chips) ? doc.chips.filter(isObj) : [];
  for (const ch of chips) {
    const req = isObj(ch.required) ? ch.required : {};
    const ticks = el('div', { class: 'ticks' });
    for (const { key: k, short, long } of requiredItems(doc)) {
      const ok = req[k] === true;
      ticks.append(el('span', { class: 'tick ' + (ok ? 'y' : 'n'), title: `${long}: ${ok ? 'present' : 'missing'}`, 'data-key': k }, el('b', { text: tickMark(ok) }), short));
    }
    const cs = isObj(ch.consensus) ? ch.consensus : {};
    const arr = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);
    const ran = (str(cs.status) && cs.status !== '?') || Number(cs.total_axes) > 0;
    const cons = ran
      ? el('div', { class: 'cons' },
        el('div', null, 'consensus ', el('span', { class: 'st', text: str(cs.status) || '?' }),
          ` · ${Number(cs.agree) || 0} agree / ${Number(cs.disagree) || 0} disagree of ${Number(cs.total_axes) || 0} axes`),
        el('div', { class: 'muted', text: `compared: ${arr(cs.sources_compared).join(', ') || '—'} · missing: ${arr(cs.sources_missing).join(', ') || '—'}` }))
      : el('div', { class: 'cons muted', text: 'consensus: not cross-checked yet' });
    const srcs = el('div', { class: 'vsrc' });
    for (const s of (Array.isArray(ch.sources) ? ch.sources.filter(isObj) : [])) {
      const tk = el('div', { class: 'tk' },
        el('span', { class: s.sym === true ? 'y' : 'n', text: `sym ${tickMark(s.sym === true)}` }),
        el('span', { class: s.fp === true ? 'y' : 'n', text: `fp ${tickMark(s.fp === true)}` }),
        el('span', { class: s.three_d === true ? 'y' : 'n', text: `3D ${tickMark(s.three_d === true)}` }));
      if (s.three_d_from_lib === false && (str(s.step_source) || str(s.step_url))) {
        const sw = el('span', { class: 'muted' }, 'swapped in from ');
        const href = safeHref(s.step_url);
        const label = str(s.step_source) || str(s.step_url);
        sw.append(href ? el('a', { href, target: '_blank', rel: 'noopener noreferrer', text: label }) : el('span', { text: label }));
        tk.append(sw);
      }
      const box = el('div', { class: 'vs' }, el('div', { class: 'l', text: str(s.label) || '?' }), tk);
      if (str(s.note)) box.append(el('div', { class: 'nt', text: s.note }));
      const files = Array.isArray(s.files) ? s.files.filter((f) => isObj(f) && str(f.file)) : [];
      if (files.length) {
        const fl = el('div', { class: 'fl' });
        for (const f of files) fl.append(el('a', { href: assetUrl(str(ch.mpn), f.file), download: '', title: f.file + (f.original === true ? ' (as downloaded)' : '') }, icon('download'), str(f.name) || f.file));
        box.append(fl);
      }
      srcs.append(box);
    }
    const jump = el('button', { class: 'vj', type: 'button', title: 'Show this card' }, str(ch.mpn));
    jump.addEventListener('click', () => {
      const mpn = str(ch.mpn);
      setView('grid');
      const card = cardOf(mpn);
      if (card) { card.scrollIntoView({ block: 'center' }); select(mpn); }
    });
    const row = el('div', { class: 'vrow' + (ch.complete === true ? ' ok' : ''), 'data-mpn-row': str(ch.mpn) },
      el('div', { class: 'vm' }, jump, el('small', { class: ch.complete === true ? '' : 'muted', text: ch.complete === true ? 'complete' : 'incomplete' })),
      ticks, cons);
    if (srcs.childNodes.length) row.append(srcs);
    list.append(row);
  }
  if (!chips.length) list.append(el('div', { class: 'empty', text: 'no chips to report' }));
  view.replaceChildren(head, list);
}
async function loadSources() {
  const view = $('sources-view');
  if (!view.firstChild) view.replaceChildren(el('div', { class: 'empty', text: 'loading the sourcing guide…' }));
  const r = await request('GET', `/api/sources?v=${Date.now()}`);
  if (S.view !== 'sources') return;
  if (!r.ok || !isObj(r.data)) { view.replaceChildren(el('div', { class: 'empty', text: 'could not load the sourcing guide: ' + r.error })); return; }
  const wrap = el('div', { class: 'concerns' });
  for (const c of (Array.isArray(r.data.concerns) ? r.data.concerns.filter(isObj) : [])) {
    const ol = el('ol');
    for (const s of (Array.isArray(c.steps) ? c.steps.filter(isObj) : [])) {
      const t = str(s.tier);
      const cls = /last/i.test(t) ? 'bad' : /manufacturer/i.test(t) ? 'good' : /tool/i.test(t) ? 'info' : 'warn';
      const li = el('li', null, el('div', { class: 'nm' }, el('span', { class: 'b ' + cls, text: t || '?' }), el('span', { text: str(s.name) })));
      if (str(s.detail)) li.append(el('div', { class: 'dt', text: s.detail }));
      const extra = el('div', { class: 'dt' });
      if (str(s.cmd)) extra.append(el('code', { text: s.cmd }), ' ');
      if (str(s.skill)) extra.append(el('code', { text: s.skill }));
      if (extra.childNodes.length) li.append(extra);
      ol.append(li);
    }
    wrap.append(el('section', { class: 'concern' }, el('h2', { text: str(c.concern) }), el('div', { class: 'what', text: str(c.what) }),
      el('div', { class: 'rule', text: str(c.rule) }), ol));
  }
  view.replaceChildren(wrap);
}

// ------------------------------------------------------------------ credentials
async function openCreds() {
  const list = el('div', { class: 'clist' }, el('div', { class: 'muted', text: 'loading…' }));
  const host = el('input', { name: 'host', autocomplete: 'off', spellcheck: 'false', placeholder: '*.example.com' });
  host.value = '*.componentsearchengine.com';
  const user = el('input', { name: 'username', autocomplete: 'off', spellcheck: 'false' });
  const pass = el('input', { name: 'password', type: 'password', autocomplete: 'new-password' });
  const err = el('div', { class: 'formerr', role: 'alert' });
  const save = el('button', { class: 'tb primary', type: 'submit' }, 'Save');
  const form = el('form', { class: 'form', autocomplete: 'off' },
    el('label', null, 'host or *.domain', host), el('label', null, 'user name', user), el('label', null, 'password', pass), save);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const body = { host: host.value.trim(), username: user.value.trim(), password: pass.value };
    if (!body.host || !body.username || !body.password.trim()) { err.textContent = 'host, username, password all required'; return; }
    err.textContent = '';
    save.disabled = true;
    const r = await request('POST', '/api/credentials', body);
    save.disabled = false;
    if (r.ok && isObj(r.data) && r.data.ok === true) {
      pass.value = ''; user.value = '';
      toast(`Saved the login for ${body.host}.`, { kind: 'ok' });
      loadCreds(list);
    } else err.textContent = r.error;
  });
  const body = el('div', { class: 'body' },
    el('p', { class: 'muted', text: 'Logins the agent may use on vendor sites. Passwords stay on the server; this page only ever sees a masked form.' }),
    list, el('h3', { class: 'sr', text: 'Add a login' }), form, err);
  openDialog('Vendor logins', body, 'creds');
  loadCreds(list);
}
async function loadCreds(list) {
  const r = await request('GET', '/api/credentials');
  if (!r.ok || !isObj(r.data) || !Array.isArray(r.data.credentials)) { list.replaceChildren(el('div', { class: 'formerr', text: 'could not load logins: ' + r.error })); return; }
  const entries = r.data.credentials.filter(isObj);
  if (!entries.length) { list.replaceChildren(el('p', { class: 'muted', text: 'No logins stored yet.' })); return; }
  const tb = el('tbody');
  for (const e of entries) {
    const hostName = str(e.host);
    // Only the masked form is ever shown; a clear password is never read.
    const masked = str(e.masked) || '***';
    const dots = '••••••••';
    const pw = el('button', { class: 'pw', type: 'button', title: 'Click to switch between dots and the masked form' }, dots);
    pw.addEventListener('click', () => { pw.textContent = pw.textContent === dots ? masked : dots; });
    const del = el('button', { class: 'tb del', type: 'button', title: `Delete the login for ${hostName}` }, icon('trash'));
    let armed = null;
    del.addEventListener('click', async () => {
      if (!armed) {
        del.classList.add('armed'); del.append(' delete?');
        armed = setTimeout(() => { armed = null; del.classList.remove('armed'); del.replaceChildren(icon('trash')); }, 3000);
        return;
      }
      clearTimeout(armed); armed = null;
      const d = await request('DELETE', `/api/credentials/${enc(hostName)}`);
      if (d.ok) { toast(`Deleted the login for ${hostName}.`, { kind: 'ok' }); loadCreds(list); } else toast('Could not delete: ' + d.error, { kind: 'err' });
    });
    tb.append(el('tr', { 'data-host': hostName }, el('td', { class: 'host', text: hostName }), el('td', { class: 'user', text: str(e.username) }), el('td', null, pw), el('td', { style: 'text-align:right' }, del)));
  }
  list.replaceChildren(el('table', { class: 'creds' }, el('thead', null, el('tr', null, el('th', { text: 'host' }), el('th', { text: 'user' }), el('th', { text: 'password' }), el('th'))), tb));
}

// ------------------------------------------------------------------ tool map
function openToolMap() {
  const href = api('/tool-map');
  const head = el('div', { class: 'body', style: 'padding:8px 16px;border-bottom:1px solid var(--border2)' },
    el('a', { href, target: '_blank', rel: 'noopener' }, 'Open the tool map in a new tab ', icon('ext')));
  const frame = el('iframe', { src: href, title: 'tool map' });
  const entry = openDialog('Tool map', head, 'toolmap', 'toolmap');
  entry.el.querySelector('.dialog').append(frame);
}

// ------------------------------------------------------------------ polling
let activityBusy = false;
async function pollActivity() {
  if (activityBusy) return;
  activityBusy = true;
  try {
    const r = await request('GET', '/api/activity');
    if (!r.ok) return;
    const a = isObj(r.data) ? r.data : {};
    S.lastActivity = a;
    const mpn = typeof a.mpn === 'string' && a.mpn ? a.mpn : null;
    const stage = str(a.stage);
    const age = typeof a._age_seconds === 'number' ? a._age_seconds : Number(a._age_seconds) || 0;
    const working = !!mpn && !TERMINAL.has(stage.trim().toLowerCase()) && age <= STALE_S;
    const bar = $('activity');
    if (working) {
      showBar(bar, mpn, `— ${stage}`, false);
      if (mpn !== S.activeMpn) {
        S.pendingAutoZoom = S.autoZoom ? mpn : null;
        setActive(mpn, stage);
        bringActiveForward();
      } else if (stage !== S.activeStage) {
        S.activeStage = stage;
        renderHeader();
        paintActive(mpn);
      }
      await refreshLibrary(false);
    } else {
      if (S.activeMpn) setActive(null, '');
      if (mpn && stage) showBar(bar, mpn, `— idle · last: ${stage} · ${fmtAge(age)}`, true);
      else bar.hidden = true;
    }
    paintZoomStatus();
  } finally { activityBusy = false; }
}
// The working chip changed: two cards change their highlight, and the grid
// moves only when the filters hide one of them.
function setActive(mpn, stage) {
  const before = S.activeMpn;
  S.activeMpn = mpn; S.activeStage = stage;
  if (before) paintActive(before);
  if (mpn) paintActive(mpn);
  renderGrid();
  renderHeader();
  if (S.zoom && (S.zoom.mpn === before || S.zoom.mpn === mpn)) renderZoom();
}
function showBar(bar, mpn, text, idle) {
  // Polled every second: an unchanged line stays as it is.
  const key = `${mpn}\n${text}\n${idle}`;
  if (!bar.hidden && bar.dataset.shown === key) return;
  bar.dataset.shown = key;
  bar.hidden = false;
  bar.classList.toggle('idle', idle);
  const who = el('button', { class: 'who', type: 'button', title: 'Show this chip' }, mpn);
  who.addEventListener('click', () => {
    if (S.view !== 'grid') setView('grid');
    const card = cardOf(mpn);
    if (card) { card.scrollIntoView({ behavior: 'smooth', block: 'center' }); select(mpn); }
  });
  bar.replaceChildren(el('span', { class: 'dot' }), who, el('span', { class: 'what', text, title: text }));
}

// The library arrives as what changed since the last answer: a worker
// (library-feed.js) polls it, reads it and compares it, so the bytes of a
// thousand chips never reach this thread; where no worker can start, the
// same feed runs here. The page's loader may have started the worker and
// its first request already (`partwellEarlyFeed`).
const feed = { worker: null, adopted: null, local: null, next: 1, waiting: new Map(), early: new Map() };
const libraryUrl = () => new URL(api('/api/library'), location.href).href;
function feedMessage(m) {
  if (m.early) { feed.early.get(m.id)?.(m.chips); return; }
  const done = feed.waiting.get(m.id);
  feed.waiting.delete(m.id);
  feed.early.delete(m.id);
  if (done) done(m);
}
async function useLocalFeed() {
  if (feed.worker) feed.worker.terminate();
  feed.worker = null;
  feed.adopted = null;
  for (const done of feed.waiting.values()) done({ ok: false, error: 'library feed unavailable' });
  feed.waiting.clear();
  feed.early.clear();
  if (!feed.local) {
    const { LibraryFeed } = await import(new URL('library-feed.js', import.meta.url).href);
    feed.local ||= new LibraryFeed(libraryUrl());
  }
}
function startFeed() {
  const early = window.partwellEarlyFeed;
  delete window.partwellEarlyFeed;
  if (early && !early.failed) {
    feed.worker = early.worker;
    feed.adopted = early;
  } else {
    try {
      feed.worker = new Worker(new URL('library-feed.js', import.meta.url), { type: 'module' });
      feed.worker.onmessage = (e) => feedMessage(e.data);
    } catch {
      feed.worker = null;
    }
  }
  if (feed.worker) feed.worker.onerror = () => { useLocalFeed(); };
}
// `onEarly(chips)` receives the first records of the first answer before the
// rest has arrived.
async function fetchLibrary(force, onEarly) {
  if (feed.adopted) {
    // The loader's request (id 0) is the page's first poll; what the worker
    // answered before this script was here is taken in order.
    const { messages } = feed.adopted;
    feed.adopted = null;
    const answer = new Promise((resolve) => feed.waiting.set(0, resolve));
    if (onEarly) feed.early.set(0, onEarly);
    feed.worker.onmessage = (e) => feedMessage(e.data);
    for (const m of messages) feedMessage(m);
    return answer;
  }
  if (!feed.worker) {
    if (!feed.local) await useLocalFeed();
    return feed.local.poll(force, onEarly);
  }
  const id = feed.next++;
  if (onEarly) feed.early.set(id, onEarly);
  return new Promise((resolve) => {
    feed.waiting.set(id, resolve);
    feed.worker.postMessage({ id, url: libraryUrl(), force });
  });
}

let libraryBusy = false;
async function refreshLibrary(force) {
  if (libraryBusy && !force) return;
  libraryBusy = true;
  try {
    if (!S.meta && S.firstLoadDone) loadMeta();
    const r = await fetchLibrary(force, applyEarly);
    if (!r.ok) {
      if (!S.library && !S.firstLoadDone) { S.loadError = r.error; renderGrid(); }
      return false;
    }
    if (r.same && S.library) return true;
    S.loadError = null;
    applyLibrary(r);
    if (S.startFailed) {
      // The first load failed; finish the start-up now that the library is here.
      S.startFailed = false;
      loadProjects(true).then((ok) => { if (ok) applyDeepLink(); });
    } else if (S.projectsLoaded) loadProjects(false);
    return true;
  } finally { libraryBusy = false; }
}
// The first records of the first answer, while the rest are on their way:
// their cards show at once. The complete answer then brings the order, the
// totals and every other record.
function applyEarly(chips) {
  S.order ||= [];
  for (const c of chips) {
    if (!S.byMpn.has(c.mpn)) S.order.push(c.mpn);
    S.byMpn.set(c.mpn, c);
    revs.set(c.mpn, (revs.get(c.mpn) || 0) + 1);
  }
  S.library = { chips: S.order.map((m) => S.byMpn.get(m)) };
  renderGrid();
}
function applyLibrary(r) {
  S.stamp = Date.now();
  for (const mpn of r.removed) { S.byMpn.delete(mpn); dropCard(mpn); }
  for (const c of r.changed) { S.byMpn.set(c.mpn, c); revs.set(c.mpn, (revs.get(c.mpn) || 0) + 1); }
  if (r.order) S.order = r.order;
  S.library = { chips: (S.order || []).map((m) => S.byMpn.get(m)).filter(Boolean), ...r.totals };
  const changed = new Set(r.changed.map((c) => c.mpn));
  fillVendors();
  renderGrid();
  for (const mpn of changed) if (near.has(mpn)) drawCard(mpn);
  renderHeader();
  renderTabs();
  if (!S.selected) renderDetail();
  else if (changed.has(S.selected) || !findChip(S.selected)) loadDetail();
  if (S.zoom && (changed.has(S.zoom.mpn) || !findChip(S.zoom.mpn))) renderZoom();
  bringActiveForward();
}
async function loadProjects(first) {
  const r = await request('GET', '/api/projects');
  if (!r.ok || !isObj(r.data) || !isObj(r.data.projects)) {
    if (first) { S.projects = null; renderTabs(); }
    return false;
  }
  const same = S.projects && JSON.stringify(S.projects) === JSON.stringify(r.data);
  S.projects = r.data;
  S.projectsLoaded = true;
  if (first && typeof r.data.active === 'string' && r.data.projects[r.data.active]) S.projectFilter = r.data.active;
  if (S.projectFilter && !r.data.projects[S.projectFilter]) S.projectFilter = null;
  if (first || !same) renderAll();
  return true;
}
function applyDeepLink() {
  const q = new URLSearchParams(location.search);
  const project = q.get('project'), chip = q.get('chip'), source = q.get('source'), zoom = q.get('zoom');
  if (project && S.projects && isObj(S.projects.projects) && S.projects.projects[project]) S.projectFilter = project;
  if (chip && source) { S.picks[`${chip}|symbol`] = source; S.picks[`${chip}|footprint`] = source; savePicks(); redrawChip(chip, true); }
  renderAll();
  if (chip) {
    setTimeout(() => {
      if (!findChip(chip)) return;
      select(chip);
      const card = cardOf(chip);
      if (card) card.scrollIntoView({ behavior: 'smooth', block: 'center' });
      if (zoom !== null && zoom !== '0' && zoom !== 'false') setTimeout(() => openZoom(chip), 380);
    }, 160);
  }
}

// ------------------------------------------------------------------ wiring
function setupHeader() {
  // One set of listeners serves every card of the grid.
  const grid = $('grid');
  const cardIn = (e) => e.target.closest('.card[data-mpn]');
  grid.addEventListener('click', (e) => { const card = cardIn(e); if (card && !ignoreCardClick(e)) select(card.dataset.mpn); });
  grid.addEventListener('dblclick', (e) => {
    const card = cardIn(e);
    if (card && !ignoreCardClick(e)) { window.getSelection()?.removeAllRanges(); openZoom(card.dataset.mpn); }
  });
  if (SAYS_NEAR) {
    grid.addEventListener('contentvisibilityautostatechange', (e) => {
      if (e.target.classList.contains('card') && e.target.dataset.mpn !== undefined) nearChanged(e.target.dataset.mpn, !e.skipped);
    }, { capture: true });
  }
  grid.addEventListener('keydown', (e) => {
    const card = e.target;
    if (!(card instanceof Element) || !card.matches('.card[data-mpn]')) return;
    if (e.key === 'Enter') { e.preventDefault(); select(card.dataset.mpn); }
    else if (e.key === 'z' || e.key === 'Z') { e.preventDefault(); openZoom(card.dataset.mpn); }
  });
  $('v-grid').prepend(icon('grid'));
  document.querySelector('.search').prepend(icon('search'));
  $('v-validate').append(icon('shield'), el('span', { class: 'lbl', text: 'Validation' }));
  $('v-sources').append(icon('book'), el('span', { class: 'lbl', text: 'Sources' }));
  $('t-reveal').append(icon('folder'), el('span', { class: 'lbl', text: 'Library folder' }));
  $('t-creds').append(icon('key'), el('span', { class: 'lbl', text: 'Logins' }));
  $('t-map').append(icon('map'), el('span', { class: 'lbl', text: 'Tool map' }));
  $('v-grid').addEventListener('click', () => setView('grid'));
  $('v-validate').addEventListener('click', () => setView('validate'));
  $('v-sources').addEventListener('click', () => setView('sources'));
  $('t-reveal').addEventListener('click', (e) => reveal('', e.currentTarget));
  $('t-creds').addEventListener('click', openCreds);
  $('t-map').addEventListener('click', openToolMap);
  $('t-autozoom').checked = false;
  $('t-autozoom').addEventListener('change', (e) => { S.autoZoom = e.target.checked; });
  $('q').addEventListener('input', (e) => { S.search = e.target.value.trim(); renderFiltered(); });
  $('f-vendor').addEventListener('change', (e) => { S.vendor = e.target.value; renderFiltered(); });
  $('f-status').addEventListener('change', (e) => { S.status = e.target.value; renderFiltered(); });
  $('info-api').textContent = (BASE || '') + '/api/…';
  $('info-map').href = api('/tool-map');
  $('info-json').href = api('/api/library');
  // Product popover: hover with a delay on a desktop, tap on a phone.
  const brand = $('brand'), pop = $('info-pop');
  let showT = null, hideT = null;
  const show = () => { clearTimeout(hideT); showT = setTimeout(() => { pop.hidden = false; }, POP_SHOW_MS); };
  const hide = () => { clearTimeout(showT); hideT = setTimeout(() => { pop.hidden = true; }, POP_HIDE_MS); };
  brand.addEventListener('mouseenter', () => { if (!document.body.classList.contains('narrow')) show(); });
  brand.addEventListener('mouseleave', () => { if (!document.body.classList.contains('narrow')) hide(); });
  brand.addEventListener('focus', () => { pop.hidden = false; });
  brand.addEventListener('blur', () => hide());
  brand.addEventListener('click', (e) => { if (document.body.classList.contains('narrow') && !e.target.closest('a')) pop.hidden = !pop.hidden; });
  // Layout: narrow when the window is small or there is no hover.
  const mq = window.matchMedia('(max-width: 759px), (hover: none)');
  const apply = () => document.body.classList.toggle('narrow', mq.matches);
  apply();
  mq.addEventListener('change', () => { apply(); renderDetail(); });
  const ro = new ResizeObserver(() => document.documentElement.style.setProperty('--header-h', $('top').getBoundingClientRect().height + 'px'));
  ro.observe($('top'));
  // A new column count cuts the cards into blocks again.
  new ResizeObserver((entries) => {
    gridWidth = entries[entries.length - 1].contentRect.width;
    if (S.library && gridColumns() !== blockCols) renderGrid();
  }).observe($('grid'));
  PHONE.addEventListener('change', () => { if (S.library && gridColumns() !== blockCols) renderGrid(); });
}

// The version, build date and up-axis words the server knows.
async function loadMeta() {
  const r = await request('GET', '/api/meta');
  if (!r.ok || !isObj(r.data)) return false;
  S.meta = r.data;
  $('info-version').textContent = str(r.data.version);
  $('info-build').textContent = str(r.data.build_date);
  // Cards drawn before the words arrived are drawn again.
  if (S.library) {
    for (const [mpn, e] of cards) { e.drawn = -1; if (near.has(mpn)) drawCard(mpn); }
    renderGrid();
  }
  return true;
}

async function start() {
  setupHeader();
  renderHeader();
  startFeed();
  const projects = loadProjects(true);
  const [ok] = await Promise.all([refreshLibrary(true), loadMeta()]);
  S.firstLoadDone = true;
  S.startFailed = !ok;
  if (ok && await projects) applyDeepLink();
  setInterval(pollActivity, ACTIVITY_MS);
  setInterval(() => refreshLibrary(false), LIBRARY_MS);
  pollActivity();
}
// The page's loader imports this module as soon as it is fetched, which may
// be before the rest of the document is read.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
