// What a card or the detail panel asks the server to do: re-validate,
// re-render, re-fetch, reveal, set the up-axis, open in a tool, send to one.
import { S } from './state.js';
import { el, icon, isObj, safeHref, str, toast } from './dom.js';
import { api, enc, request } from './api.js';
import { axisName, findChip } from './facts.js';
import { activeSource, sourcesOf } from './pictures.js';
import { redrawChip } from './cards.js';
import { closeMenu, openMenu } from './menus.js';
import { openDialog } from './overlays.js';
import { refreshLibrary } from './polling.js';

const ORIENT_POLL_MS = 2500, SYM_REFRESH_CAP_MS = 95000;
const CARD_ACTION_MS = 3000, OPEN_SEND_MS = 2500;
const REFETCH = [
  ['manufacturer', 'kicad_sym'], ['manufacturer', 'kicad_mod'], ['snapmagic', 'kicad_sym'], ['snapmagic', 'kicad_mod'],
  ['mouser', 'kicad_sym'], ['digikey', 'kicad_sym'], ['cse_ul', 'kicad_sym'], ['manufacturer', 'step'], ['manufacturer', 'pdf'],
];
// The words for a format and a source, as the server names them (/api/meta).
const wordFor = (list, slug) => (Array.isArray(S.meta?.[list]) ? S.meta[list] : []).find((w) => isObj(w) && w.slug === slug)?.label || slug;
const formatWord = (format) => wordFor('refetch_formats', format);
const sourceWord = (source) => wordFor('ladder', source);
const TARGETS = [['kicad', 'KiCad'], ['fusion360', 'Fusion 360'], ['altium', 'Altium'], ['orcad', 'OrCAD']];

// ------------------------------------------------------------------ card actions
function holdButton(b, ms) { if (!b) return; b.disabled = true; b.classList.add('busy'); setTimeout(() => { b.disabled = false; b.classList.remove('busy'); }, ms); }
export async function kick(c, action, b) {
  holdButton(b, CARD_ACTION_MS);
  const r = await request('POST', `/api/${action}/${enc(c.mpn)}`);
  console.log(`[partwell] ${action} ${c.mpn}:`, r.data);
  if (r.ok) toast(`${action === 'validate' ? 'Validation' : 'Thumbnail render'} started for ${c.mpn} — the card updates when it finishes.`, { kind: 'ok' });
  else toast(`Could not start ${action} for ${c.mpn}: ${r.error}`, { kind: 'err' });
}
export function refetchMenu(anchor, c) {
  openMenu(anchor, (m) => {
    m.append(el('h4', { text: `re-fetch for ${c.mpn}` }));
    for (const [source, format] of REFETCH) {
      const item = el('button', { class: 'mi', type: 'button', role: 'menuitem', 'data-source': source, 'data-format': format },
        el('span', { text: `${formatWord(format)} from ${sourceWord(source)}` }), el('span', { class: 'k', text: format }));
      item.addEventListener('click', async () => {
        closeMenu();
        holdButton(anchor, CARD_ACTION_MS);
        const r = await request('POST', `/api/refetch/${enc(c.mpn)}?format=${enc(format)}&source=${enc(source)}`);
        console.log(`[partwell] refetch ${c.mpn} ${format} ${source}:`, r.data);
        if (r.ok) toast(`Re-fetching ${formatWord(format)} for ${c.mpn} from ${sourceWord(source)} — watch the activity bar.`, { kind: 'ok' });
        else toast(`Could not start the re-fetch: ${r.error}`, { kind: 'err' });
      });
      m.append(item);
    }
  });
}
export async function reveal(mpn, b) {
  holdButton(b, CARD_ACTION_MS);
  const r = await request('POST', '/api/reveal', { mpn });
  if (r.ok && isObj(r.data) && r.data.ok) toast(`Revealed ${str(r.data.path) || (mpn || 'the library')} in the editor.`, { kind: 'ok' });
  else toast(`Could not reveal the folder: ${r.error}` + (isObj(r.data) && str(r.data.stderr) ? ` — ${r.data.stderr}` : ''), { kind: 'err' });
}
export async function setOrientation(c, axis) {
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
export function openRow(c) {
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
export async function openIn(c, kind, source, label, b) {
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
export function sendRow(c) {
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
