// Answers for the two actions that reach outside programs on the user's
// machine: opening a chip file in a viewer (POST /api/open) and delivering a
// chip to an EDA tool (POST /api/deliver). The tests cannot run those tools,
// so the browser context answers these requests itself, with the bodies the
// server gives, and serves a small page for every viewer URL. Everything
// else goes to the real server.
import { CHIP_DIRS } from './fixtures.mjs';

const mpnOk = (m) => m && !m.includes('/') && !m.includes('..');

function openAnswer(origin, body) {
  const mpn = body.mpn || '';
  if (!mpnOk(mpn)) return [400, { error: 'invalid mpn' }];
  const d = CHIP_DIRS.find((x) => x.mpn === mpn);
  if (!d) return [404, { error: `no library/${mpn}/` }];
  const has = (f) => f in d.files;
  const viewer = (kind) => `${origin}/__viewer/${kind}?reload=${Date.now()}&title=${encodeURIComponent(mpn)}`;
  switch (body.kind) {
    case 'partloom': return [200, { ok: true, tool: 'partloom' }];
    case 'chip3d': return has(`${mpn}.step`) ? [200, { ok: true, url: viewer('step'), desktopBridge: false }] : [404, { error: `no ${mpn}.step` }];
    case 'symbol': return has(`${mpn}.kicad_sym`) ? [200, { ok: true, url: viewer('symbol'), desktopBridge: false }] : [404, { error: `no ${mpn}.kicad_sym` }];
    case 'footprint': return has(`${mpn}.kicad_mod`) ? [200, { ok: true, url: viewer('footprint'), desktopBridge: false }] : [404, { error: `no ${mpn}.kicad_mod` }];
    case 'lbr': return has(`${mpn}.kicad_sym`) || has(`${mpn}.kicad_mod`) ? [200, { ok: true, url: viewer('lbr'), desktopBridge: false }] : [404, { error: `no ${mpn}.kicad_sym or .kicad_mod to build an .lbr` }];
    case 'datasheet': return has(`${mpn}.pdf`) ? [200, { ok: true, url: viewer('pdf'), desktopBridge: false }] : [404, { error: `no ${mpn}.pdf` }];
    case 'chip3d-yup': return has(`${mpn}-3d-iso-yup-lg.png`) ? [200, { ok: true, url: `${origin}/thumb/${encodeURIComponent(mpn)}/chip3d-yup-lg`, desktopBridge: false }] : [404, { error: `no ${mpn}-3d-iso-yup-lg.png — run \`glyphcast scan\`` }];
    default: return [400, { error: `unknown kind ${body.kind || ''} (want chip3d|symbol|footprint|lbr|datasheet)` }];
  }
}

function deliverAnswer(body) {
  const mpn = body.mpn || '';
  const target = body.target || 'kicad';
  if (!mpnOk(mpn)) return [400, { error: 'invalid mpn' }];
  const d = CHIP_DIRS.find((x) => x.mpn === mpn);
  if (!d) return [404, { error: `no library/${mpn}/` }];
  const sym = `${mpn}.kicad_sym` in d.files, fp = `${mpn}.kicad_mod` in d.files;
  if (!sym && !fp) return [200, { ok: false, error: `no KiCad files for ${mpn}` }];
  const prompt = `I fetched the KiCad CAD for chip "${mpn}" (files in \`/library/${mpn}\`: ${mpn}.kicad_sym and ${mpn}.kicad_mod). Please install them into my KiCad "Ruvo" symbol + footprint libraries.`;
  if (target === 'kicad') {
    const words = [sym && 'symbol', fp && 'footprint'].filter(Boolean);
    return [200, { ok: true, target: 'KiCad', claudePrompt: prompt, delivered: words, message: `Delivered ${words.join(' + ')} for ${mpn} to KiCad (symbol opened in the Symbol Editor).` }];
  }
  if (target === 'fusion' || target === 'fusion360') {
    return [200, { ok: false, target: 'Fusion 360', offline: true, message: "File generated, but Ruvo Desktop isn't connected to Fusion 360. Open Ruvo Desktop on your laptop and try again." }];
  }
  if (target === 'altium' || target === 'orcad') {
    const altium = target === 'altium';
    const label = altium ? 'Altium' : 'OrCAD';
    return [200, {
      ok: false, needsBridge: true, target: label, assetUrl: `/asset/${mpn}/${mpn}.lbr`,
      importHint: altium
        ? 'In Altium: File → Import Wizard → "EAGLE Projects and Designs" → select this .lbr → it generates the .SchLib / .PcbLib / .IntLib.'
        : "OrCAD Capture can't import EAGLE .lbr directly (it uses .olb). For now route it through an EAGLE→OrCAD translator or EDIF; a native OrCAD (.olb) exporter is on the roadmap.",
      exportWorks: altium,
      contribute: 'https://wiki.example.org/ruvo-desktop',
      message: `Built a real EAGLE .lbr for ${label} (symbol + footprint, lint-passed). ${altium ? 'Download it below and import it — Altium reads EAGLE libraries natively.' : "Download it below. A native OrCAD exporter isn't built yet."}`,
    }];
  }
  return [200, { ok: false, error: `unknown target ${target}` }];
}

// Installs the answers on a browser context (its pages and the tabs they open).
export async function answerToolActions(context, origin) {
  const reply = (route, [status, json]) => route.fulfill({ status, json });
  const body = (route) => { try { return JSON.parse(route.request().postData() || '{}'); } catch { return {}; } };
  await context.route('**/api/open', (route) => reply(route, openAnswer(origin, body(route))));
  await context.route('**/api/deliver', (route) => reply(route, deliverAnswer(body(route))));
  await context.route('**/__viewer/**', (route) => {
    const p = new URL(route.request().url()).pathname.slice('/__viewer/'.length).replace(/[<>&]/g, '');
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: `<!doctype html><title>viewer</title><p>viewer ${p}</p>` });
  });
}
