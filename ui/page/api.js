// The server's addresses below the page's own path, and one way to ask it.
import { isObj } from './dom.js';

// Every request and every image or link goes below the page's own path, so
// the page works unchanged behind a /proxy/<port>/ prefix.
export const BASE = location.pathname.replace(/index\.html$/, '').replace(/\/$/, '');
export const api = (p) => BASE + p;
export const enc = encodeURIComponent;

// ------------------------------------------------------------------ requests
export async function request(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) { init.headers['Content-Type'] = 'application/json'; init.body = JSON.stringify(body); }
  let res;
  try { res = await fetch(api(path), init); } catch (e) { return { ok: false, status: 0, data: null, error: 'network error: ' + (e && e.message || e) }; }
  let data = null;
  const text = await res.text().catch(() => '');
  try { data = text ? JSON.parse(text) : null; } catch { data = null; }
  const err = isObj(data) && data.error !== undefined && data.error !== null
    ? (typeof data.error === 'string' ? data.error : JSON.stringify(data.error))
    : `HTTP ${res.status}`;
  return { ok: res.ok, status: res.status, data, error: err };
}
export function assetUrl(mpn, file) { return api(`/asset/${enc(mpn)}/${file.split('/').map(enc).join('/')}`); }
export function thumbUrl(mpn, kind, stamp) { return api(`/thumb/${enc(mpn)}/${kind}`) + `?t=${stamp}`; }
