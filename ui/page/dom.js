// Making elements and icons, and the short notes (toasts) in the corner.

const TOAST_MS = 4200, TOAST_LINK_MS = 8000;

// ------------------------------------------------------------------ DOM helpers
// Every value from the API enters the page through textContent or
// setAttribute; nothing is ever parsed as HTML.
export function el(tag, props, ...kids) {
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
export function icon(name) {
  const NS = 'http://www.w3.org/2000/svg';
  const s = document.createElementNS(NS, 'svg');
  s.setAttribute('viewBox', '0 0 24 24'); s.setAttribute('class', 'i'); s.setAttribute('aria-hidden', 'true');
  for (const d of ICONS[name] || []) { const p = document.createElementNS(NS, 'path'); p.setAttribute('d', d); s.append(p); }
  return s;
}
export const $ = (id) => document.getElementById(id);
export function safeHref(v) { return typeof v === 'string' && /^https?:\/\//i.test(v.trim()) ? v.trim() : null; }
export function str(v) { return typeof v === 'string' ? v : ''; }
export function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

// ------------------------------------------------------------------ toasts
export function toast(text, opts = {}) {
  const t = el('div', { class: 'toast ' + (opts.kind || ''), role: opts.kind === 'err' ? 'alert' : 'status' }, text);
  if (opts.link) t.append(el('a', { href: opts.link.href, target: '_blank', rel: 'noopener', text: opts.link.text }));
  t.addEventListener('click', (e) => { if (e.target.tagName !== 'A') t.remove(); });
  $('toasts').append(t);
  setTimeout(() => t.remove(), opts.link ? TOAST_LINK_MS : TOAST_MS);
}
