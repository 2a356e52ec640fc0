// A card's pictures: symbol and footprint tiles with their sources, the 3D
// renders by up-axis, and the library viewer's tile.
import { S, savePicks } from './state.js';
import { el, icon, isObj, str } from './dom.js';
import { enc, thumbUrl } from './api.js';
import { axisName, axisTable, canonAxis, fileSourceOf, findChip, kindOfAxis, short3d } from './facts.js';
import { redrawChip, whenIdle } from './cards.js';
import { closeMenu, openMenu } from './menus.js';
import { openIn, setOrientation } from './actions.js';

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
export function dropFlats(mpn) {
  for (const kind of ['symbol', 'footprint']) {
    const f = flats.get(`${mpn}|${kind}`);
    if (f) { URL.revokeObjectURL(f.url); flats.delete(`${mpn}|${kind}`); }
  }
}
export function sourcesOf(c, kind) {
  const list = kind === 'symbol' ? c.symbol_sources : c.footprint_sources;
  return Array.isArray(list) ? list.filter((e) => isObj(e) && typeof e.method === 'string') : [];
}
export function activeSource(c, kind) {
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
export function symTile(c, kind, stamp, zoom) {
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
export function group3d(c, zoomed, stamp) {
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
export function lbrTile(c) {
  if (!(c.has_sym || c.has_mod)) return el('div', { class: 'lbr-none', 'aria-hidden': 'true' });
  const b = el('button', { class: 'lbr', type: 'button', 'data-tile': 'lbr', title: 'Build the EAGLE / Fusion .lbr and open it in the library viewer' },
    icon('ext'), el('span', { class: 'v' }, '.LBR'));
  b.addEventListener('click', (e) => { e.stopPropagation(); openIn(c, 'lbr', '', 'Library viewer', b); });
  return b;
}
