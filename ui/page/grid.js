// The filters, the grid of cards in blocks, the header and the project tabs.
import { MB, S } from './state.js';
import { $, el, isObj, str } from './dom.js';
import { chipsOf, findChip } from './facts.js';
import { cardEntry, cards, drawCard, holdPictures, holdPicturesAWhile, releaseCards } from './cards.js';
import { closeMenu } from './menus.js';
import { openZoom, renderDetail, renderZoom } from './detail.js';

// A card's width and rough height before it is first drawn (styles.css), the
// gap between cards, and the most cards drawn at once.
const CARD_MIN_W = 372, CARD_H = 250, CARD_GAP = 12, CARDS_DRAWN_AT_ONCE = 24;
// Rows of cards in one block of the grid.
const BLOCK_ROWS = 4;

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
export function matches(c) {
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
export function renderFiltered() {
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
export function renderAll() {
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
// The cards sit in blocks of a few rows each, and only the blocks near the
// window hold cards: the others are empty boxes as tall as their rows, filled
// when they come near and emptied when they are far again. A keystroke over
// ten thousand chips filters their records and puts cards into the few
// blocks near the window; a far card costs nothing until it is scrolled to.
// (The browser also skips a filled block off screen, `content-visibility`.)
const gridParts = { note: null, noteKey: null, divider: null, empty: null, held: null };
const blocks = []; // { el, mpns: the chips it shows, rows, filled }; those past `blocksShown` are detached
let blocksShown = 0;
let blockCols = 0; // the columns the cards were last cut into blocks for
let shownMpns = []; // what the filters leave, in order
// A chip whose card was asked for (a deep link, the activity bar) keeps its
// block filled a while, so the card is there when the scroll to it ends.
let asked = { mpn: null, until: 0 };
const ASKED_MS = 3000;
export function renderGrid() {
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
  shownMpns = shown.map((c) => c.mpn);
  blockCols = gridColumns();
  const perBlock = blockCols * BLOCK_ROWS;
  const count = Math.ceil(shownMpns.length / perBlock);
  while (blocks.length < count) blocks.push({ el: el('div', { class: 'cards far' }), mpns: [], rows: 0, filled: false });
  for (let i = count; i < blocksShown; i++) emptyBlock(blocks[i]);
  blocksShown = count;
  for (let i = 0; i < count; i++) top.push(blocks[i].el);
  if (!shown.length && !hidden) top.push(gridParts.empty ||= el('div', { class: 'empty' }, 'no chips match filters'));
  let moved = placeChildren(grid, top);
  if (hidden) moved = placeChildren(gridParts.held, [cardEntry(hidden.mpn).el]) || moved;
  // The blocks that held cards hold the new ones at once (they are the ones
  // near the window), and so does the block of the working chip: its card is
  // always on the page. At the top of the page so do the blocks of the first
  // screen, which is then drawn here and not a step later.
  const pinned = pinnedBlocks();
  const atOnce = Math.min(cardsOnFirstScreen(), shown.length);
  if (window.scrollY < FILL_MARGIN) {
    const reach = Math.max(window.innerHeight + FILL_MARGIN, 0);
    for (let i = 0; i < count && (i * perBlock < atOnce || i * BLOCK_ROWS * rowHeight < reach); i++) pinned.add(i);
  }
  for (let i = 0; i < count; i++) {
    const block = blocks[i];
    block.mpns = shownMpns.slice(i * perBlock, (i + 1) * perBlock);
    const rows = Math.ceil(block.mpns.length / blockCols);
    if (block.rows !== rows) { block.rows = rows; block.el.style.setProperty('--rows', String(rows)); }
    if (block.filled || pinned.has(i)) moved = fillBlock(block) || moved;
  }
  if (moved && S.menu && !S.menu.anchor.isConnected) closeMenu();
  const words = anyFilter() ? `${shown.length} of ${chips.length} shown` : `${chips.length} chips`;
  if ($('shown').textContent !== words) $('shown').textContent = words;
  // The first cards are drawn at once (and the working one, which the
  // browser never reports as near: it is always drawn); the others as they
  // come near.
  if (S.activeMpn && cards.has(S.activeMpn)) drawCard(S.activeMpn);
  for (let i = 0; i < atOnce; i++) drawCard(shown[i].mpn);
  fillNearSoon();
}
// The blocks that stay filled wherever the window is: the working chip's,
// and the one of a card asked for a moment ago.
function pinnedBlocks() {
  const perBlock = blockCols * BLOCK_ROWS;
  const out = new Set();
  if (asked.mpn && performance.now() > asked.until) asked = { mpn: null, until: 0 };
  for (const mpn of [S.activeMpn, asked.mpn]) {
    const i = mpn ? shownMpns.indexOf(mpn) : -1;
    if (i >= 0) out.add(Math.floor(i / perBlock));
  }
  return out;
}
// Puts a block's cards in it; true when anything moved.
function fillBlock(block) {
  const kids = block.mpns.map((mpn) => cardEntry(mpn).el);
  block.filled = true;
  block.el.classList.remove('far');
  return placeChildren(block.el, kids);
}
function emptyBlock(block) {
  if (!block.filled) return;
  block.filled = false;
  block.el.classList.add('far');
  block.el.replaceChildren();
  releaseCards();
}
// Near the window means within this many pixels of it; a filled block is
// emptied only once it is further than the second margin.
const FILL_MARGIN = 1200, KEEP_MARGIN = 3600;
let fillBooked = false;
// Before the next frame is drawn: the blocks that came near are filled (and
// their cards inside the window drawn), the far ones emptied, and the height
// of an empty block's row follows the cards' own.
export function fillNearSoon() {
  if (fillBooked) return;
  fillBooked = true;
  requestAnimationFrame(fillNear);
}
function fillNear() {
  fillBooked = false;
  if (!S.library || S.view !== 'grid' || !blocksShown || $('grid-view').hidden) return;
  const rect = (i) => blocks[i].el.getBoundingClientRect();
  const h = window.innerHeight;
  // What is where is read first, then written: one layout, not one a block.
  let lo = 0, hi = blocksShown;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (rect(mid).bottom < -FILL_MARGIN) lo = mid + 1; else hi = mid; }
  const fill = [], inWindow = [];
  for (let i = lo; i < blocksShown; i++) {
    const r = rect(i);
    if (r.top > h + FILL_MARGIN) break;
    if (!blocks[i].filled) { fill.push(blocks[i]); if (r.bottom > 0 && r.top < h) inWindow.push(blocks[i]); }
  }
  const pinned = pinnedBlocks();
  const far = [];
  let rowH = 0;
  for (let i = 0; i < blocksShown; i++) {
    const b = blocks[i];
    if (!b.filled) continue;
    const r = rect(i);
    if (!pinned.has(i) && (r.bottom < -KEEP_MARGIN || r.top > h + KEEP_MARGIN)) far.push(b);
    else if (!rowH && r.bottom > 0 && r.top < h && fullyDrawn(b)) rowH = (r.height + CARD_GAP) / BLOCK_ROWS;
  }
  // An empty block is as tall as its rows of cards drawn in the window.
  const resized = rowH > 0 && Math.abs(rowH - rowHeight) > 1;
  if (resized) { rowHeight = rowH; $('grid').style.setProperty('--row-h', `${rowH.toFixed(1)}px`); }
  for (const b of far) emptyBlock(b);
  let moved = far.length > 0;
  for (const b of fill) moved = fillBlock(b) || moved;
  for (const b of inWindow) for (const mpn of b.mpns) drawCard(mpn);
  if (moved && S.menu && !S.menu.anchor.isConnected) closeMenu();
  // What was filled or resized moved the blocks after it: look again once
  // they are laid out, until nothing more comes near.
  if (resized || fill.length) fillNearSoon();
}
// A block of full rows whose cards are all drawn: its height is that of
// drawn rows.
function fullyDrawn(block) {
  if (block.mpns.length !== blockCols * BLOCK_ROWS) return false;
  for (const mpn of block.mpns) if (!(cards.get(mpn)?.drawn >= 0)) return false;
  return true;
}
let rowHeight = CARD_H + CARD_GAP;
// Makes `kids` the element children of `parent`, in order, touching only
// those that are not already in their place; true when anything moved.
export function placeChildren(parent, kids) {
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
// A new column count cuts the cards into blocks again.
export function watchGridWidth() {
  new ResizeObserver((entries) => {
    gridWidth = entries[entries.length - 1].contentRect.width;
    if (S.library && gridColumns() !== blockCols) renderGrid();
    else fillNearSoon();
  }).observe($('grid'));
  PHONE.addEventListener('change', () => { if (S.library && gridColumns() !== blockCols) renderGrid(); });
  // Scrolled: the blocks that come near are filled before the frame is drawn.
  window.addEventListener('scroll', fillNearSoon, { passive: true });
  window.addEventListener('resize', fillNearSoon);
}
export function renderHeader() {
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
let tabCounts = { library: null, projects: null, counts: [] };
export function renderTabs() {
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
  // Counted again only when the library or the projects changed, not on
  // each key of a filter.
  if (tabCounts.library !== S.library || tabCounts.projects !== S.projects) {
    tabCounts = { library: S.library, projects: S.projects, counts: names.map((name) => {
      const p = projects[name];
      const mpns = new Set(isObj(p) && Array.isArray(p.mpns) ? p.mpns : []);
      return chips.reduce((n, c) => n + (mpns.has(c.mpn) ? 1 : 0), 0);
    }) };
  }
  const { counts } = tabCounts;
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
export function fillVendors() {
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
// A chip's card on the page, its block filled first when it was far.
export function cardOf(mpn) {
  const i = shownMpns.indexOf(mpn);
  if (i >= 0) {
    asked = { mpn, until: performance.now() + ASKED_MS };
    const block = blocks[Math.floor(i / (blockCols * BLOCK_ROWS))];
    if (block && !block.filled) fillBlock(block);
  }
  const e = cards.get(mpn);
  return e && $('grid').contains(e.el) ? e.el : null;
}
// Scrolls a chip's card to the middle of the window; true when it is on the
// page. The blocks filled on the way are seldom exactly as tall as the boxes
// they replace, so where a long scroll ends the card is brought into view
// again if it moved out of it.
export function scrollToCard(mpn) {
  const card = cardOf(mpn);
  if (!card) return false;
  card.scrollIntoView({ behavior: 'smooth', block: 'center' });
  window.addEventListener('scrollend', () => {
    const now = cardOf(mpn);
    if (!now) return;
    const r = now.getBoundingClientRect();
    if (r.bottom <= headerHeight() || r.top >= window.innerHeight) now.scrollIntoView({ block: 'center' });
  }, { once: true });
  return true;
}
export function bringActiveForward() {
  if (!S.activeMpn || S.view !== 'grid') return;
  const card = cardOf(S.activeMpn);
  if (!card) return;
  const r = card.getBoundingClientRect();
  const visible = r.top >= headerHeight() && r.bottom <= window.innerHeight;
  if (!visible) scrollToCard(S.activeMpn);
  if (S.autoZoom && S.pendingAutoZoom === S.activeMpn) { S.pendingAutoZoom = null; openZoom(S.activeMpn); }
}
