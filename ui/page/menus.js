// The one open menu under its button.
import { S } from './state.js';
import { el } from './dom.js';

// ------------------------------------------------------------------ menus
export function openMenu(anchor, build) {
  closeMenu();
  const m = el('div', { class: 'menu', role: 'menu' });
  m.addEventListener('click', (e) => e.stopPropagation());
  m.addEventListener('dblclick', (e) => e.stopPropagation());
  build(m);
  document.body.append(m);
  if (!document.body.classList.contains('narrow')) {
    const r = anchor.getBoundingClientRect();
    const mw = m.offsetWidth, mh = m.offsetHeight;
    let left = Math.min(r.left, window.innerWidth - mw - 8);
    let top = r.bottom + 4;
    if (top + mh > window.innerHeight - 8 && r.top - mh - 4 > 8) top = r.top - mh - 4;
    m.style.left = Math.max(8, left) + 'px';
    m.style.top = Math.max(8, top) + 'px';
  }
  anchor.setAttribute('aria-expanded', 'true');
  S.menu = { el: m, anchor };
  const first = m.querySelector('button');
  if (first) first.focus({ preventScroll: true });
}
export function closeMenu() {
  if (!S.menu) return;
  S.menu.anchor.setAttribute('aria-expanded', 'false');
  S.menu.el.remove();
  S.menu = null;
}
document.addEventListener('pointerdown', (e) => {
  if (S.menu && !S.menu.el.contains(e.target) && !S.menu.anchor.contains(e.target)) closeMenu();
}, true);
window.addEventListener('scroll', () => { if (S.menu && !document.body.classList.contains('narrow')) closeMenu(); }, { passive: true });
window.addEventListener('resize', () => closeMenu());
