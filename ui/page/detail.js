// The zoomed card and the detail panel (or, with nothing selected, the list
// of chips that need attention).
import { S } from './state.js';
import { $, el, icon, isObj, safeHref, str } from './dom.js';
import { assetUrl, enc, request } from './api.js';
import { buildBadges, chipsOf, descOf, findChip, fmtAge, infoOf, lifecycleBadge, pin1Badge, pkgOf } from './facts.js';
import { cardContent, cards, revs } from './cards.js';
import { matches, renderHeader, scrollToCard } from './grid.js';
import { openRow, sendRow } from './actions.js';
import { openDialog } from './overlays.js';

const ZOOM_STATUS_MS = 1500;
const DETAIL_FIELDS = ['manufacturer', 'package', 'family', 'description', 'step_source', 'step_authoring', 'step_url', 'step_note',
  'datasheet_source', 'datasheet_url', 'datasheet_note', 'sym_source', 'sym_url', 'mod_source', 'mod_url',
  'ul_deeplink_source', 'ul_deeplink_url', 'ul_deeplink_note', 'ul_zip', 'fetched_at', 'verified_by'];
// The attention list names this many chips per concern, then counts the rest.
const ATTENTION_LISTED = 40;

// ------------------------------------------------------------------ zoomed card
export function openZoom(mpn) {
  if (!findChip(mpn)) return;
  if (S.zoom) { S.zoom.mpn = mpn; renderZoom(); return; }
  const body = el('div', { class: 'body' });
  const entry = openDialog(mpn, body, 'zoom', 'zoom', true);
  S.zoom = { mpn, entry, body, timer: null, status: null, openRow: null, whole: null };
  entry.onClose = () => { clearInterval(S.zoom.timer); S.zoom = null; };
  S.zoom.timer = setInterval(zoomStatus, ZOOM_STATUS_MS);
  renderZoom();
  zoomStatus();
}
export function renderZoom() {
  const z = S.zoom;
  const c = findChip(z.mpn);
  if (!c) { z.entry.close(); return; }
  z.entry.el.querySelector('.dialog > header h2').textContent = c.mpn;
  z.entry.el.querySelector('.dialog').setAttribute('aria-label', c.mpn);
  const status = el('div', { class: 'zstatus' }, el('span', { class: 'dot' }), el('span', { class: 'st', text: 'checking activity…' }));
  z.status = status;
  const card = el('article', { class: 'card' + (c.mpn === S.activeMpn ? ' active' : '') }, ...cardContent(c, { zoom: true }, Date.now()));
  // What there is to open depends on the chip's files, which the page's
  // record of it leaves out: the row is drawn again from the whole record.
  const rev = revs.get(c.mpn) || 0;
  const whole = z.whole && z.whole.mpn === c.mpn && z.whole.rev === rev ? z.whole.record : null;
  z.openRow = openRow(whole || c);
  z.body.replaceChildren(card,
    el('div', { class: 'zrows' }, el('span', { class: 'lab', text: 'Open in' }), z.openRow, el('span', { class: 'lab', text: 'Send to' }), sendRow(c)),
    status);
  paintZoomStatus();
  if (!whole) loadZoomRecord(c.mpn, rev);
}
async function loadZoomRecord(mpn, rev) {
  const r = await request('GET', `/api/chip/${enc(mpn)}?v=${Date.now()}`);
  const z = S.zoom;
  if (!z || z.mpn !== mpn || (revs.get(mpn) || 0) !== rev || !r.ok || !isObj(r.data)) return;
  z.whole = { mpn, rev, record: r.data };
  const row = openRow(r.data);
  z.openRow.replaceWith(row);
  z.openRow = row;
}
async function zoomStatus() {
  const r = await request('GET', '/api/activity');
  if (r.ok) { S.lastActivity = isObj(r.data) ? r.data : {}; paintZoomStatus(); }
}
export function paintZoomStatus() {
  const z = S.zoom;
  if (!z || !z.status) return;
  const a = S.lastActivity || {};
  const st = z.status.querySelector('.st');
  const mpn = str(a.mpn), stage = str(a.stage), age = Number(a._age_seconds) || 0;
  const working = !!mpn && a.working === true;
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
export async function select(mpn) {
  markSelected(mpn);
  renderHeader();
  S.detailState = 'loading';
  renderDetail();
  await loadDetail();
}
export async function loadDetail() {
  const mpn = S.selected;
  if (!mpn) return;
  const r = await request('GET', `/api/chip/${enc(mpn)}?v=${Date.now()}`);
  if (S.selected !== mpn) return;
  if (r.ok && isObj(r.data)) { S.detail = r.data; S.detailState = 'ok'; } else { S.detail = null; S.detailState = 'failed'; }
  renderDetail();
}
export function deselect() {
  markSelected(null);
  S.detail = null; S.detailState = 'none';
  renderHeader(); renderDetail();
}
export function renderDetail() {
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
      b.addEventListener('click', () => { scrollToCard(c.mpn); select(c.mpn); });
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
