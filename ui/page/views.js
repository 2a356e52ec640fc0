// The validation and sourcing views, and the tool map.
import { S } from './state.js';
import { $, el, icon, isObj, safeHref, str } from './dom.js';
import { api, assetUrl, request } from './api.js';
import { cardOf, fillNearSoon } from './grid.js';
import { openDialog } from './overlays.js';
import { renderDetail, select } from './detail.js';

const VALIDATE_MS = 3000;

// ------------------------------------------------------------------ views
export function setView(v) {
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
  if (v === 'grid') fillNearSoon();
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

// ------------------------------------------------------------------ tool map
export function openToolMap() {
  const href = api('/tool-map');
  const head = el('div', { class: 'body', style: 'padding:8px 16px;border-bottom:1px solid var(--border2)' },
    el('a', { href, target: '_blank', rel: 'noopener' }, 'Open the tool map in a new tab ', icon('ext')));
  const frame = el('iframe', { src: href, title: 'tool map' });
  const entry = openDialog('Tool map', head, 'toolmap', 'toolmap');
  entry.el.querySelector('.dialog').append(frame);
}
