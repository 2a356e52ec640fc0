// A stand-in for the dashboard server, for the browser tests: it serves the
// page and answers the API from the in-memory fixture library, with the same
// paths, bodies and status codes as the real server. It also records every
// request that changes something, so a test can see what the page sent.
//
//   node mock-server.mjs [port]     serve the fixtures for a look by hand
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  CHIP_DIRS, CREDENTIALS, PROJECTS, SOURCES, librarySummary, maskPassword, validateReport,
} from './fixtures.mjs';
import { footprintSvg, iso3dPng, symbolSvg } from './thumbs.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const UI_DIR = path.resolve(HERE, '../../ui');

const AXES = ['x', 'y', 'z', '-x', '-y', '-z', 'xup', 'yup', 'zup', 'xdown', 'ydown', 'zdown'];

function contentTypeFor(name) {
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  return {
    pdf: 'application/pdf', step: 'application/STEP', stp: 'application/STEP', png: 'image/png',
    jpg: 'image/jpeg', jpeg: 'image/jpeg', json: 'application/json', html: 'text/html; charset=utf-8',
    kicad_sym: 'text/plain; charset=utf-8', kicad_mod: 'text/plain; charset=utf-8',
  }[ext] || 'application/octet-stream';
}

function decodePart(s) {
  try { return decodeURIComponent(s); } catch { return s; }
}

export async function startMockServer(options = {}) {
  const state = {
    dirs: structuredClone(options.dirs || CHIP_DIRS),
    projects: structuredClone(options.projects || PROJECTS),
    credentials: structuredClone(CREDENTIALS),
    activity: null, // { text, receivedAt }
    requests: [],
    orientationRegenMs: options.orientationRegenMs ?? 1500,
  };
  if (options.activeProject !== undefined) state.projects.active = options.activeProject;

  const findDir = (mpn) => state.dirs.find((d) => d.mpn === mpn);
  const activeMpns = () => {
    const a = state.projects.active;
    return a && state.projects.projects[a] ? state.projects.projects[a].mpns : null;
  };

  let port = 0;
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      try {
        handle(req, res, Buffer.concat(chunks).toString('utf8'));
      } catch (e) {
        send(res, 500, { error: String(e && e.stack || e) });
      }
    });
  });

  function send(res, status, body, type = 'application/json', headers = {}) {
    const data = type === 'application/json' && typeof body !== 'string' && !Buffer.isBuffer(body) ? JSON.stringify(body) : body;
    res.writeHead(status, { 'Content-Type': type, ...headers });
    res.end(data);
  }
  const notFound = (res) => send(res, 404, 'not found', 'text/plain');

  function parseBody(res, text) {
    try {
      const v = JSON.parse(text);
      const out = {};
      if (v && typeof v === 'object' && !Array.isArray(v)) {
        for (const [k, val] of Object.entries(v)) if (typeof val === 'string') out[k] = val.trim();
      }
      return out;
    } catch (e) {
      send(res, 400, { error: `invalid json: ${e.message}` });
      return null;
    }
  }
  const mpnOk = (m) => m && !m.includes('/') && !m.includes('..');

  function handle(req, res, bodyText) {
    const url = req.url || '/';
    const q = url.indexOf('?');
    let p = q >= 0 ? url.slice(0, q) : url;
    const query = q >= 0 ? url.slice(q + 1) : '';
    const prefix = `/proxy/${port}`;
    if (p.startsWith(prefix)) p = p.slice(prefix.length) || '/';
    const method = req.method;
    if (method !== 'GET') state.requests.push({ method, path: p, query, body: bodyText });

    // --- test controls (mock only) ---
    if (p === '/__mock/requests' && method === 'GET') return send(res, 200, state.requests);
    if (p === '/__mock/reset' && method === 'POST') { state.requests.length = 0; return send(res, 200, { ok: true }); }
    if (p.startsWith('/__viewer/')) {
      return send(res, 200, `<!doctype html><title>viewer</title><p>viewer ${p.slice(10).replace(/[<>&]/g, '')}</p>`, 'text/html; charset=utf-8');
    }

    if (method === 'GET') {
      if (p === '/' || p === '/index.html') {
        return send(res, 200, fs.readFileSync(path.join(UI_DIR, 'index.html')), 'text/html; charset=utf-8');
      }
      if (p === '/tool-map' || p === '/architecture') {
        return send(res, 200, fs.readFileSync(path.join(UI_DIR, 'tool-map.html')), 'text/html; charset=utf-8');
      }
      if (p === '/api/library') return send(res, 200, librarySummary(state.dirs, activeMpns()));
      if (p.startsWith('/api/chip/')) {
        const mpn = decodePart(p.slice(10));
        const chip = librarySummary(state.dirs, activeMpns()).chips.find((c) => c.mpn === mpn);
        return chip ? send(res, 200, chip) : notFound(res);
      }
      if (p === '/api/activity') {
        if (!state.activity) return send(res, 200, {});
        const v = JSON.parse(state.activity.text);
        if (v && typeof v === 'object' && !Array.isArray(v)) {
          const now = Math.floor(Date.now() / 1000);
          return send(res, 200, { ...v, _age_seconds: Math.max(0, now - state.activity.receivedAt), _received_at: state.activity.receivedAt });
        }
        return send(res, 200, state.activity.text);
      }
      if (p === '/api/projects') return send(res, 200, state.projects);
      if (p === '/api/sources') return send(res, 200, SOURCES);
      if (p === '/api/validate') {
        const a = state.projects.active;
        return send(res, 200, validateReport(state.dirs, activeMpns() ? a : null, activeMpns()));
      }
      if (p === '/api/credentials') {
        return send(res, 200, { credentials: state.credentials.map((c) => ({ host: c.host, username: c.username, masked: maskPassword(c.password) })) });
      }
      if (p.startsWith('/asset/')) {
        const rest = p.slice(7);
        if (rest.includes('..')) return notFound(res);
        const slash = rest.indexOf('/');
        if (slash < 0) return notFound(res);
        const mpn = decodePart(rest.slice(0, slash)), file = decodePart(rest.slice(slash + 1));
        const d = findDir(mpn);
        if (!d || !(file in d.files)) return notFound(res);
        return send(res, 200, Buffer.from(`fixture file ${file}\n`), contentTypeFor(file));
      }
      if (p.startsWith('/thumb/')) return thumb(res, p.slice(7));
      return notFound(res);
    }

    if (method === 'POST') {
      if (p === '/api/activity') {
        try { JSON.parse(bodyText); } catch { return send(res, 400, { error: 'invalid json' }); }
        state.activity = { text: bodyText, receivedAt: Math.floor(Date.now() / 1000) };
        return send(res, 200, { ok: true });
      }
      for (const action of ['validate', 'thumbnails', 'refetch']) {
        const pre = `/api/${action}/`;
        if (p.startsWith(pre)) {
          const mpn = decodePart(p.slice(pre.length));
          if (action === 'refetch') {
            const params = Object.fromEntries(query.split('&').filter(Boolean).map((kv) => {
              const i = kv.indexOf('='); return i < 0 ? [kv, ''] : [kv.slice(0, i), kv.slice(i + 1)];
            }));
            if (!params.format || !params.source) return send(res, 400, { error: 'need ?format=X&source=Y' });
          }
          return send(res, 200, { ok: true, action, mpn, hint: 'polling /api/library shows new state' });
        }
      }
      const body = parseBody(res, bodyText);
      if (!body) return undefined;
      const mpn = body.mpn || '';
      if (p === '/api/orientation') {
        if (!mpnOk(mpn)) return send(res, 400, { error: 'invalid mpn' });
        if (!AXES.includes(body.axis || '')) return send(res, 400, { error: "axis must be 'z' or 'y'" });
        const d = findDir(mpn);
        if (!d || !d.info) return send(res, 404, { error: `no info.json for ${mpn}` });
        d.info.chosen_up_axis = body.axis;
        d.info.chosen_up_axis_at = String(Math.floor(Date.now() / 1000));
        setTimeout(() => { d.sym_rev = Date.now(); }, state.orientationRegenMs);
        return send(res, 200, { ok: true, mpn, axis: body.axis, regen: 'outline+symbol' });
      }
      if (p === '/api/open') return open(res, req, body);
      if (p === '/api/deliver') return deliver(res, body);
      if (p === '/api/reveal') {
        if (!mpn) return send(res, 200, { ok: true, path: '/library' });
        if (mpn.includes('/') || mpn.includes('..') || mpn.includes('\\')) return send(res, 400, { error: 'invalid mpn' });
        if (!findDir(mpn)) return send(res, 404, { error: `no library folder for mpn ${mpn}` });
        return send(res, 200, { ok: true, path: `/library/${mpn}` });
      }
      if (p === '/api/credentials') {
        if (!body.host || !body.username || !body.password) return send(res, 400, { error: 'host, username, password all required' });
        state.credentials = state.credentials.filter((c) => c.host !== body.host);
        state.credentials.push({ host: body.host, username: body.username, password: body.password });
        return send(res, 200, { ok: true });
      }
      return notFound(res);
    }

    if (method === 'DELETE' && p.startsWith('/api/credentials/')) {
      const host = decodePart(p.slice(17).replace(/\+/g, ' '));
      const before = state.credentials.length;
      state.credentials = state.credentials.filter((c) => c.host !== host);
      return send(res, 200, { ok: true, removed: state.credentials.length !== before });
    }
    return notFound(res);
  }

  function thumb(res, rest) {
    if (rest.includes('..')) return notFound(res);
    const slash = rest.indexOf('/');
    if (slash < 0) return notFound(res);
    const mpn = decodePart(rest.slice(0, slash)), kind = decodePart(rest.slice(slash + 1));
    const d = findDir(mpn);
    if (!d) return notFound(res);
    const cache = { 'Cache-Control': 'public, max-age=60' };
    const m = /^(symbol|footprint)(?:\.([^/]+))?$/.exec(kind);
    if (m) {
      const variant = m[2] || '';
      const file = variant ? `${mpn}-${m[1]}.${variant}.svg` : `${mpn}-${m[1]}.svg`;
      if (!(file in d.files)) return notFound(res);
      const svg = m[1] === 'symbol' ? symbolSvg(mpn, variant) : footprintSvg(mpn, variant);
      return send(res, 200, svg, 'image/svg+xml', cache);
    }
    const k = /^chip3d(?:-(yup|xup|xdown|ydown|zdown))?(-lg)?$/.exec(kind);
    if (k) {
      const axis = k[1] || '';
      const file = `${mpn}-3d-iso${axis ? '-' + axis : ''}${k[2] ? '-lg' : ''}.png`;
      if (!(file in d.files)) return notFound(res);
      return send(res, 200, iso3dPng(mpn, axis || 'z', !!k[2]), 'image/png', cache);
    }
    return notFound(res);
  }

  function open(res, req, body) {
    const mpn = body.mpn || '';
    if (!mpnOk(mpn)) return send(res, 400, { error: 'invalid mpn' });
    const d = findDir(mpn);
    if (!d) return send(res, 404, { error: `no library/${mpn}/` });
    const has = (f) => f in d.files;
    const origin = `http://${req.headers.host}`;
    const viewer = (kind) => `${origin}/__viewer/${kind}?reload=${Date.now()}&title=${encodeURIComponent(mpn)}`;
    switch (body.kind) {
      case 'partloom': return send(res, 200, { ok: true, tool: 'partloom' });
      case 'chip3d': return has(`${mpn}.step`) ? send(res, 200, { ok: true, url: viewer('step'), desktopBridge: false }) : send(res, 404, { error: `no ${mpn}.step` });
      case 'symbol': return has(`${mpn}.kicad_sym`) ? send(res, 200, { ok: true, url: viewer('symbol'), desktopBridge: false }) : send(res, 404, { error: `no ${mpn}.kicad_sym` });
      case 'footprint': return has(`${mpn}.kicad_mod`) ? send(res, 200, { ok: true, url: viewer('footprint'), desktopBridge: false }) : send(res, 404, { error: `no ${mpn}.kicad_mod` });
      case 'lbr': return has(`${mpn}.kicad_sym`) || has(`${mpn}.kicad_mod`) ? send(res, 200, { ok: true, url: viewer('lbr'), desktopBridge: false }) : send(res, 404, { error: `no ${mpn}.kicad_sym or .kicad_mod to build an .lbr` });
      case 'datasheet': return has(`${mpn}.pdf`) ? send(res, 200, { ok: true, url: viewer('pdf'), desktopBridge: false }) : send(res, 404, { error: `no ${mpn}.pdf` });
      case 'chip3d-yup': return has(`${mpn}-3d-iso-yup-lg.png`) ? send(res, 200, { ok: true, url: `${origin}/thumb/${encodeURIComponent(mpn)}/chip3d-yup-lg`, desktopBridge: false }) : send(res, 404, { error: `no ${mpn}-3d-iso-yup-lg.png — run \`glyphcast scan\`` });
      default: return send(res, 400, { error: `unknown kind ${body.kind || ''} (want chip3d|symbol|footprint|lbr|datasheet)` });
    }
  }

  function deliver(res, body) {
    const mpn = body.mpn || '';
    const target = body.target || 'kicad';
    if (!mpnOk(mpn)) return send(res, 400, { error: 'invalid mpn' });
    const d = findDir(mpn);
    if (!d) return send(res, 404, { error: `no library/${mpn}/` });
    const sym = `${mpn}.kicad_sym` in d.files, fp = `${mpn}.kicad_mod` in d.files;
    if (!sym && !fp) return send(res, 200, { ok: false, error: `no KiCad files for ${mpn}` });
    const prompt = `I fetched the KiCad CAD for chip "${mpn}" (files in \`/library/${mpn}\`: ${mpn}.kicad_sym and ${mpn}.kicad_mod). Please install them into my KiCad "Ruvo" symbol + footprint libraries.`;
    if (target === 'kicad') {
      const words = [sym && 'symbol', fp && 'footprint'].filter(Boolean);
      return send(res, 200, { ok: true, target: 'KiCad', claudePrompt: prompt, delivered: words, message: `Delivered ${words.join(' + ')} for ${mpn} to KiCad (symbol opened in the Symbol Editor).` });
    }
    if (target === 'fusion' || target === 'fusion360') {
      return send(res, 200, { ok: false, target: 'Fusion 360', offline: true, message: "File generated, but Ruvo Desktop isn't connected to Fusion 360. Open Ruvo Desktop on your laptop and try again." });
    }
    if (target === 'altium' || target === 'orcad') {
      const altium = target === 'altium';
      const label = altium ? 'Altium' : 'OrCAD';
      return send(res, 200, {
        ok: false, needsBridge: true, target: label, assetUrl: `/asset/${mpn}/${mpn}.lbr`,
        importHint: altium
          ? 'In Altium: File → Import Wizard → "EAGLE Projects and Designs" → select this .lbr → it generates the .SchLib / .PcbLib / .IntLib.'
          : "OrCAD Capture can't import EAGLE .lbr directly (it uses .olb). For now route it through an EAGLE→OrCAD translator or EDIF; a native OrCAD (.olb) exporter is on the roadmap.",
        exportWorks: altium,
        contribute: 'https://wiki.example.org/ruvo-desktop',
        message: `Built a real EAGLE .lbr for ${label} (symbol + footprint, lint-passed). ${altium ? 'Download it below and import it — Altium reads EAGLE libraries natively.' : "Download it below. A native OrCAD exporter isn't built yet."}`,
      });
    }
    return send(res, 200, { ok: false, error: `unknown target ${target}` });
  }

  await new Promise((resolve) => server.listen(options.port || 0, '127.0.0.1', resolve));
  port = server.address().port;
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    state,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const srv = await startMockServer({ port: Number(process.argv[2] || 8786) });
  console.log(`mock dashboard on ${srv.origin}/ (also ${srv.origin}/proxy/${srv.port}/)`);
}
