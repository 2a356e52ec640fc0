// The dashboard page: one card per chip from /api/library, the live activity
// of the agent, and the actions that ask the server to start work. This
// module wires the page's controls and starts the polls; the rest of the
// page is in page/, one module per part, loaded as written (no build step).
import { S } from './page/state.js';
import { $, el, icon, isObj, str } from './page/dom.js';
import { api, BASE, request } from './page/api.js';
import { ignoreCardClick, nearChanged, SAYS_NEAR } from './page/cards.js';
import { renderFiltered, renderHeader, watchGridWidth } from './page/grid.js';
import { reveal } from './page/actions.js';
import { openZoom, renderDetail, select } from './page/detail.js';
import { openToolMap, setView } from './page/views.js';
import { openCreds } from './page/credentials.js';
import { applyDeepLink, loadMeta, loadProjects, pollActivity, refreshLibrary, startFeed } from './page/polling.js';

const ACTIVITY_MS = 1000, LIBRARY_MS = 4000;
const POP_SHOW_MS = 600, POP_HIDE_MS = 220;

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
  watchGridWidth();
}

// The shared library's sync line: when it was last synced and how many
// chips hold changes the team has not received, as the server says.
const SYNC_MS = 30000;
async function pollSync() {
  const r = await request('GET', '/api/library-sync');
  const line = $('sync');
  if (!r.ok || !isObj(r.data) || !r.data.shared) { line.hidden = true; return; }
  const at = Number(r.data.last_sync_at);
  const when = at > 0 ? new Date(at * 1000).toLocaleString() : 'never';
  const unsent = Number(r.data.unsent_chips) || 0;
  line.textContent = `synced ${when} · ${unsent} chip${unsent === 1 ? '' : 's'} unsent`;
  line.title = `shared with ${str(r.data.remote)}` + (unsent ? `\nunsent: ${(r.data.unsent || []).join(', ')}` : '');
  line.hidden = false;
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
  setInterval(pollSync, SYNC_MS);
  pollActivity();
  pollSync();
}
// The page's loader imports this module as soon as it is fetched, which may
// be before the rest of the document is read.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
