// The card elements of the chips near the window, drawn when they come near
// and again only when their record changes.
import { MB, S } from './state.js';
import { el, icon, str } from './dom.js';
import { buildBadges, descOf, findChip, pkgOf } from './facts.js';
import { dropFlats, group3d, lbrTile, symTile } from './pictures.js';
import { placeChildren } from './grid.js';
import { closeMenu } from './menus.js';
import { kick, refetchMenu, reveal } from './actions.js';
import { openZoom, renderZoom } from './detail.js';

const NEAR_MARGIN = '1200px 0px';
// The longest turn of drawing cards while the page is idle.
const IDLE_TURN_MS = 8;

// ------------------------------------------------------------------ cards
function actionButton(iconName, label, onClick) {
  const b = el('button', { class: 'ib', type: 'button', title: label, 'aria-label': label }, icon(iconName));
  b.addEventListener('click', (e) => { e.stopPropagation(); onClick(b); });
  return b;
}
// The inside of a card: its head, the live line while the agent works on
// it, meta, description, pictures and badges. `stamp` goes on every picture
// so a redraw after a change fetches fresh ones.
export function cardContent(c, opts, stamp) {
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

// A chip's card element is made when its block of the grid comes near the
// window, keyed by its MPN, and kept while it is there and a while after
// (the cards last shown, up to CARDS_KEPT off the page): a filter typed and
// erased puts the same cards back without drawing them again. Its inside is
// drawn when the card first comes near the window, and again only when the
// chip's record changes: a poll that changes nothing touches no card, and
// one changed chip redraws one card.
export const cards = new Map(); // MPN -> { el, drawn: the record revision drawn (-1 none) }, the least recently placed first
const CARDS_KEPT = 200;
// The time on a chip's pictures and what they showed, kept when its card is
// let go: drawn again, the card asks for the same pictures, which the
// browser still holds.
const pictureStamps = new Map(); // MPN -> { stamp, pics }
export const revs = new Map(); // MPN -> revision of its record, counted up on each change
export const near = new Set(); // MPNs whose cards are on screen or close to it
// The browser already tracks which cards are near the window (those it
// lays out and paints, `content-visibility: auto`) and says so on each card;
// an observer of a thousand cards of its own would redo that work on every
// frame. Where the browser does not say, the observer does it.
//
// A card that comes near is drawn at once only when it is inside the window;
// one in the margin around it is drawn when the page is idle, before it is
// scrolled into view. (The browser says "near" while it updates the screen:
// drawing twenty cards there would hold up the frame a keystroke waits for.)
export function nearChanged(mpn, isNear) {
  if (!isNear) { near.delete(mpn); laterDraws.delete(mpn); return; }
  near.add(mpn);
  const entry = cards.get(mpn);
  if (!entry || entry.drawn === (revs.get(mpn) || 0)) return;
  if (inView(entry.el)) drawCard(mpn);
  else { laterDraws.add(mpn); drawLater(); }
}
const laterDraws = new Set();
let drawLaterBooked = false;
export const whenIdle = window.requestIdleCallback ? (fn) => window.requestIdleCallback(fn, { timeout: 250 })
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
export const SAYS_NEAR = 'oncontentvisibilityautostatechange' in HTMLElement.prototype;
const nearWatch = SAYS_NEAR ? null : new IntersectionObserver((entries) => {
  for (const e of entries) nearChanged(e.target.dataset.mpn, e.isIntersecting);
}, { rootMargin: NEAR_MARGIN });

export function cardEntry(mpn) {
  let entry = cards.get(mpn);
  if (entry) {
    cards.delete(mpn);
  } else {
    const node = document.createElement('article');
    node.className = 'card';
    node.dataset.mpn = mpn;
    node.tabIndex = 0;
    node.classList.toggle('selected', mpn === S.selected);
    node.classList.toggle('active', mpn === S.activeMpn);
    entry = { el: node, drawn: -1 };
    nearWatch?.observe(node);
  }
  cards.set(mpn, entry);
  return entry;
}
// Lets go of the cards off the page beyond the last CARDS_KEPT placed (the
// working chip's card is never off the page for long).
export function releaseCards() {
  let over = cards.size - CARDS_KEPT;
  for (const [mpn, entry] of cards) {
    if (over <= 0) break;
    if (entry.el.isConnected || mpn === S.activeMpn) continue;
    letGo(mpn, entry);
    over--;
  }
}
function letGo(mpn, entry) {
  nearWatch?.unobserve(entry.el);
  entry.el.remove();
  // A picture the browser has not fetched yet (a lazy one) holds its card
  // in memory for as long as the card lives off the page; without its
  // address it asks for nothing and holds nothing.
  for (const i of entry.el.querySelectorAll('img')) if (!i.complete) i.removeAttribute('src');
  cards.delete(mpn); near.delete(mpn); laterDraws.delete(mpn);
  dropFlats(mpn);
}
// A chip gone from the library.
export function dropCard(mpn) {
  const entry = cards.get(mpn);
  if (entry) letGo(mpn, entry);
  revs.delete(mpn); pictureStamps.delete(mpn);
}
// Draws the card when what it shows is older than the record, or always
// with `force` (a pick, a pending orientation); `fresh` fetches new pictures.
export function drawCard(mpn, force = false, fresh = false) {
  const entry = cards.get(mpn);
  const c = findChip(mpn);
  if (!entry || !c) return;
  const rev = revs.get(mpn) || 0;
  if (entry.drawn === rev && !force) return;
  // Pictures of one library answer share its time; a redraw the user asked
  // for fetches anew, and a changed record whose pictures are the same keeps
  // their stamp (the browser neither fetches nor decodes them again).
  const pics = pictureKey(c);
  const shot = pictureStamps.get(mpn) || { stamp: 0, pics: null };
  if (fresh) shot.stamp = Date.now();
  else if (!shot.stamp || (entry.drawn !== rev && shot.pics !== pics)) shot.stamp = S.stamp;
  shot.pics = pics;
  pictureStamps.set(mpn, shot);
  // A part of the card that comes out the same as the one shown (most of a
  // card when a file was added to the chip) stays: the browser has nothing to
  // lay out or paint again there, and its pictures are neither fetched nor
  // drawn again. Parts are compared as they were drawn, before their
  // pictures loaded or failed.
  const shown = [...entry.el.children];
  const kids = cardContent(c, {}, shot.stamp).map((part) => {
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
export function holdPicturesAWhile() {
  clearTimeout(pictureHold);
  pictureHold = setTimeout(() => {
    pictureHold = 0;
    for (const [i, src] of heldPictures) if (!i.hasAttribute('src')) i.src = src;
    heldPictures.clear();
  }, PICTURE_HOLD_MS);
}
// The pictures under `root` that have not arrived: those of new cards, and
// those of cards drawn earlier whose lazy pictures a filter brings near.
export function holdPictures(root) {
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
export function redrawChip(mpn, fresh) {
  const entry = cards.get(mpn);
  if (entry && (near.has(mpn) || entry.el.isConnected && entry.el.getBoundingClientRect().height > 0 && inView(entry.el))) {
    drawCard(mpn, true, fresh);
  } else {
    if (entry) entry.drawn = -1;
    if (fresh && pictureStamps.has(mpn)) pictureStamps.get(mpn).stamp = Date.now();
  }
  if (S.zoom && S.zoom.mpn === mpn) renderZoom();
}
function inView(node) { const r = node.getBoundingClientRect(); return r.bottom > 0 && r.top < window.innerHeight; }
// The live line and the highlight of one card follow the activity.
export function paintActive(mpn) {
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
export function ignoreCardClick(e) { return !!e.target.closest('button, a, input, select, .tile, .menu, .g3d, .lbr'); }
