// The vendor logins dialog: the masked list, adding one, deleting one.
import { el, icon, isObj, str, toast } from './dom.js';
import { enc, request } from './api.js';
import { openDialog } from './overlays.js';

// ------------------------------------------------------------------ credentials
export async function openCreds() {
  const list = el('div', { class: 'clist' }, el('div', { class: 'muted', text: 'loading…' }));
  const host = el('input', { name: 'host', autocomplete: 'off', spellcheck: 'false', placeholder: '*.example.com' });
  host.value = '*.componentsearchengine.com';
  const user = el('input', { name: 'username', autocomplete: 'off', spellcheck: 'false' });
  const pass = el('input', { name: 'password', type: 'password', autocomplete: 'new-password' });
  const err = el('div', { class: 'formerr', role: 'alert' });
  const save = el('button', { class: 'tb primary', type: 'submit' }, 'Save');
  const form = el('form', { class: 'form', autocomplete: 'off' },
    el('label', null, 'host or *.domain', host), el('label', null, 'user name', user), el('label', null, 'password', pass), save);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const body = { host: host.value.trim(), username: user.value.trim(), password: pass.value };
    if (!body.host || !body.username || !body.password.trim()) { err.textContent = 'host, username, password all required'; return; }
    err.textContent = '';
    save.disabled = true;
    const r = await request('POST', '/api/credentials', body);
    save.disabled = false;
    if (r.ok && isObj(r.data) && r.data.ok === true) {
      pass.value = ''; user.value = '';
      toast(`Saved the login for ${body.host}.`, { kind: 'ok' });
      loadCreds(list);
    } else err.textContent = r.error;
  });
  const body = el('div', { class: 'body' },
    el('p', { class: 'muted', text: 'Logins the agent may use on vendor sites. Passwords stay on the server; this page only ever sees a masked form.' }),
    list, el('h3', { class: 'sr', text: 'Add a login' }), form, err);
  openDialog('Vendor logins', body, 'creds');
  loadCreds(list);
}
async function loadCreds(list) {
  const r = await request('GET', '/api/credentials');
  if (!r.ok || !isObj(r.data) || !Array.isArray(r.data.credentials)) { list.replaceChildren(el('div', { class: 'formerr', text: 'could not load logins: ' + r.error })); return; }
  const entries = r.data.credentials.filter(isObj);
  if (!entries.length) { list.replaceChildren(el('p', { class: 'muted', text: 'No logins stored yet.' })); return; }
  const tb = el('tbody');
  for (const e of entries) {
    const hostName = str(e.host);
    // Only the masked form is ever shown; a clear password is never read.
    const masked = str(e.masked) || '***';
    const dots = '••••••••';
    const pw = el('button', { class: 'pw', type: 'button', title: 'Click to switch between dots and the masked form' }, dots);
    pw.addEventListener('click', () => { pw.textContent = pw.textContent === dots ? masked : dots; });
    const del = el('button', { class: 'tb del', type: 'button', title: `Delete the login for ${hostName}` }, icon('trash'));
    let armed = null;
    del.addEventListener('click', async () => {
      if (!armed) {
        del.classList.add('armed'); del.append(' delete?');
        armed = setTimeout(() => { armed = null; del.classList.remove('armed'); del.replaceChildren(icon('trash')); }, 3000);
        return;
      }
      clearTimeout(armed); armed = null;
      const d = await request('DELETE', `/api/credentials/${enc(hostName)}`);
      if (d.ok) { toast(`Deleted the login for ${hostName}.`, { kind: 'ok' }); loadCreds(list); } else toast('Could not delete: ' + d.error, { kind: 'err' });
    });
    tb.append(el('tr', { 'data-host': hostName }, el('td', { class: 'host', text: hostName }), el('td', { class: 'user', text: str(e.username) }), el('td', null, pw), el('td', { style: 'text-align:right' }, del)));
  }
  list.replaceChildren(el('table', { class: 'creds' }, el('thead', null, el('tr', null, el('th', { text: 'host' }), el('th', { text: 'user' }), el('th', { text: 'password' }), el('th'))), tb));
}
