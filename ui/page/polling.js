// Following the server: the agent's activity, the library through its
// feed, the projects, the meta words, and the address's deep link.
import { S, savePicks } from './state.js';
import { $, el, isObj, str } from './dom.js';
import { api, request } from './api.js';
import { findChip, fmtAge } from './facts.js';
import { cards, drawCard, dropCard, near, paintActive, redrawChip, revs } from './cards.js';
import { bringActiveForward, fillVendors, renderAll, renderGrid, renderHeader, renderTabs, scrollToCard } from './grid.js';
import { loadDetail, openZoom, paintZoomStatus, renderDetail, renderZoom, select } from './detail.js';
import { setView } from './views.js';

// ------------------------------------------------------------------ polling
let activityBusy = false;
export async function pollActivity() {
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
    // The server decides whether the agent is at work (`working`).
    const working = !!mpn && a.working === true;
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
    if (scrollToCard(mpn)) select(mpn);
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
    const { LibraryFeed } = await import(new URL('../library-feed.js', import.meta.url).href);
    feed.local ||= new LibraryFeed(libraryUrl());
  }
}
export function startFeed() {
  const early = window.partwellEarlyFeed;
  delete window.partwellEarlyFeed;
  if (early && !early.failed) {
    feed.worker = early.worker;
    feed.adopted = early;
  } else {
    try {
      feed.worker = new Worker(new URL('../library-feed.js', import.meta.url), { type: 'module' });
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
export async function refreshLibrary(force) {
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
export async function loadProjects(first) {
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
export function applyDeepLink() {
  const q = new URLSearchParams(location.search);
  const project = q.get('project'), chip = q.get('chip'), source = q.get('source'), zoom = q.get('zoom');
  if (project && S.projects && isObj(S.projects.projects) && S.projects.projects[project]) S.projectFilter = project;
  if (chip && source) { S.picks[`${chip}|symbol`] = source; S.picks[`${chip}|footprint`] = source; savePicks(); redrawChip(chip, true); }
  renderAll();
  if (chip) {
    setTimeout(() => {
      if (!findChip(chip)) return;
      select(chip);
      scrollToCard(chip);
      if (zoom !== null && zoom !== '0' && zoom !== 'false') setTimeout(() => openZoom(chip), 380);
    }, 160);
  }
}

// The version, build date and up-axis words the server knows.
export async function loadMeta() {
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
