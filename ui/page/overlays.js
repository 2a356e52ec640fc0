// Dialogs over the page, closed from the top with Escape.
import { S } from './state.js';
import { $, el, icon } from './dom.js';
import { closeMenu } from './menus.js';
import { deselect } from './detail.js';

// ------------------------------------------------------------------ overlays
export function openDialog(title, body, kind, extraClass, bare) {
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
