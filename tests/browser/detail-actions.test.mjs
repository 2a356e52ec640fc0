// The detail panel, the card's action buttons and the open-in / send-to flows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, nextRequest } from './harness.mjs';
import { answerToolActions } from './tool-answers.mjs';

let srv, browser;

async function waitFor(condition, timeout = 3000) {
  const end = Date.now() + timeout;
  while (!condition() && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
}
before(async () => {
  srv = await startServer();
  browser = await launchBrowser();
  await answerToolActions(browser.context, srv.origin);
});
after(async () => { await browser?.close(); await srv?.close(); });

test('selecting a card fills the panel with its three tabs; the tab is kept', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('.card[data-mpn="TPS62840DLCR"] .meta');
  await page.waitForSelector('#detail .dh h2');
  assert.equal(await page.textContent('#detail .dh h2'), 'TPS62840DLCR');
  assert.equal(await page.textContent('#detail .dh .sub'), 'Texas Instruments · VSON-8 · TPS6284x');
  assert.match(await page.getAttribute('.card[data-mpn="TPS62840DLCR"]', 'class'), /\bselected\b/);
  assert.equal(await page.textContent('#subj-mpn'), 'TPS62840DLCR');
  assert.equal(await page.textContent('#subj-pill'), 'FULL');
  const tabs = await page.$$eval('#detail [data-dtab]', (e) => e.map((x) => x.textContent));
  assert.deepEqual(tabs, ['Actions', 'Details', 'Files (24)']);
  assert.deepEqual(await page.$$eval('#detail [data-open]', (e) => e.map((x) => x.textContent)),
    ['Symbol viewer', 'Footprint viewer', 'Library viewer (.lbr)', '3D viewer (STEP)', 'Pin-1 tool · review sign-off', 'Datasheet (PDF)', '3D render, Y up (large)']);
  assert.deepEqual(await page.$$eval('#detail [data-target]', (e) => e.map((x) => x.dataset.target)), ['kicad', 'fusion360', 'altium', 'orcad']);

  await page.click('#detail [data-dtab="details"]');
  const rows = await page.$$eval('#detail .kv dt', (e) => e.map((x) => x.textContent));
  assert.equal(rows.length, 21);
  assert.deepEqual(rows.slice(0, 5), ['manufacturer', 'package', 'family', 'description', 'step_source']);
  assert.equal(await page.$eval('#detail .kv', (kv) => [...kv.children].find((e, i, a) => a[i - 1]?.textContent === 'step_note')?.textContent), '?');
  assert.equal(await page.getAttribute('#detail .kv a[href^="https://www.ti.com/lit/ds"]', 'target'), '_blank');
  assert.match(await page.textContent('#detail .ledger'), /manufacturer\s*OK/);

  // Another chip keeps the Details tab; a chip without the field shows "?".
  await page.click('.card[data-mpn="BMP280"] .meta');
  await page.waitForFunction(() => document.querySelector('#detail .dh h2')?.textContent === 'BMP280');
  assert.equal(await page.getAttribute('#detail [data-dtab="details"]', 'aria-selected'), 'true');
  assert.equal(await page.$$eval('#detail .kv dd.q', (e) => e.length), 21);

  await page.click('.card[data-mpn="STM32G031K8T6"] .meta');
  await page.waitForFunction(() => document.querySelector('#detail .dh h2')?.textContent === 'STM32G031K8T6');
  await page.click('#detail [data-dtab="files"]');
  const files = await page.$$eval('#detail .files a', (e) => e.map((a) => [a.textContent, a.getAttribute('href')]));
  assert.equal(files.length, 28);
  assert.deepEqual(files[0], ['STM32G031K8T6-3d-iso-xdown.png', '/asset/STM32G031K8T6/STM32G031K8T6-3d-iso-xdown.png']);
  await page.click('#detail .closex');
  assert.equal(await page.$('.card.selected'), null);
  await page.close();
});

test('the panel says so when a chip cannot be loaded', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.route('**/api/chip/**', (r) => r.fulfill({ status: 404, contentType: 'text/plain', body: 'not found' }));
  await page.click('.card[data-mpn="MAX3232CPE"] .meta');
  await page.waitForFunction(() => document.querySelector('#detail .loadmsg')?.textContent === 'failed to load');
  await page.close();
});

test('card buttons post their action and do not select the card', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const card = '.card[data-mpn="ESP32-C3-MINI-1"]';
  let req = nextRequest(page, 'POST', '/api/validate/ESP32-C3-MINI-1');
  await page.click(`${card} .acts button:nth-child(1)`);
  assert.equal((await req).body, null);
  assert.equal(await page.$(`${card}.selected`), null);
  assert.equal(await page.isDisabled(`${card} .acts button:nth-child(1)`), true, 'held while the action starts');
  // The server heartbeats the kick: the card lights up as the chip being worked on.
  await page.waitForSelector(`${card}.active`, { timeout: 3000 });
  assert.equal(await page.textContent('#activity .what'), '— dashboard kicked: validate');

  req = nextRequest(page, 'POST', '/api/thumbnails/ESP32-C3-MINI-1');
  await page.click(`${card} .acts button:nth-child(2)`);
  await req;

  await page.click(`${card} .acts button:nth-child(3)`);
  const items = await page.$$eval('.menu [data-source]', (e) => e.map((x) => `${x.dataset.source} ${x.dataset.format}`));
  assert.deepEqual(items, ['manufacturer kicad_sym', 'manufacturer kicad_mod', 'snapmagic kicad_sym', 'snapmagic kicad_mod',
    'mouser kicad_sym', 'digikey kicad_sym', 'cse_ul kicad_sym', 'manufacturer step', 'manufacturer pdf']);
  req = nextRequest(page, 'POST', '/api/refetch/ESP32-C3-MINI-1');
  await page.click('.menu [data-source="snapmagic"][data-format="kicad_mod"]');
  assert.equal((await req).search, '?format=kicad_mod&source=snapmagic');
  assert.equal(await page.$('.menu'), null);

  req = nextRequest(page, 'POST', '/api/reveal');
  await page.click(`${card} .acts button:nth-child(4)`);
  assert.deepEqual((await req).body, { mpn: 'ESP32-C3-MINI-1' });
  req = nextRequest(page, 'POST', '/api/reveal');
  await page.click('#t-reveal');
  assert.deepEqual((await req).body, { mpn: '' });
  await waitFor(() => srv.standinCalls('ruvo-vscode').length === 2);
  assert.deepEqual(srv.standinCalls('ruvo-vscode'), [`reveal ${srv.library}/ESP32-C3-MINI-1`, `reveal ${srv.library}`]);
  assert.equal(await page.$('.card.selected'), null);

  // A failed action names the server's error.
  await page.route('**/api/thumbnails/**', (r) => r.fulfill({ status: 500, json: { error: 'could not spawn partwell thumbnails: ENOENT' } }));
  await page.click('.card[data-mpn="BMP280"] .acts button:nth-child(2)');
  await page.waitForSelector('.toast.err');
  assert.match(await page.textContent('.toast.err'), /could not spawn partwell thumbnails: ENOENT/);
  await srv.clearActivity();
  await page.close();
});

test('open in a tool: a tab opens at once and goes to the viewer', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('.card[data-mpn="STM32G031K8T6"] .meta');
  await page.waitForSelector('#detail [data-open]');
  const req = nextRequest(page, 'POST', '/api/open');
  const [tab] = await Promise.all([browser.context.waitForEvent('page'), page.click('#detail [data-open="symbol"]:not([data-source="pinmine"])')]);
  assert.deepEqual((await req).body, { mpn: 'STM32G031K8T6', kind: 'symbol', source: 'kicad' });
  await tab.waitForURL(/\/__viewer\/symbol\?/);
  await tab.close();
  await page.waitForSelector('.toast.ok');
  assert.match(await page.textContent('.toast.ok'), /Symbol viewer for STM32G031K8T6 opened in a new browser tab/);

  // The extraction view is the symbol viewer with source "pinmine".
  const req2 = nextRequest(page, 'POST', '/api/open');
  const [tab2] = await Promise.all([browser.context.waitForEvent('page'), page.click('#detail [data-open="symbol"][data-source="pinmine"]')]);
  assert.deepEqual((await req2).body, { mpn: 'STM32G031K8T6', kind: 'symbol', source: 'pinmine' });
  await tab2.close();

  // The datasheet badge opens the datasheet.
  const req3 = nextRequest(page, 'POST', '/api/open');
  const [tab3] = await Promise.all([browser.context.waitForEvent('page'), page.click('.card[data-mpn="MAX3232CPE"] .badges button.b')]);
  assert.equal((await req3).body.kind, 'datasheet');
  await tab3.waitForURL(/\/__viewer\/pdf/);
  await tab3.close();
  await page.close();
});

test('open in a tool: a failure closes the tab; the pin-1 tool opens no tab', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('.card[data-mpn="TPS62840DLCR"] .meta');
  await page.waitForSelector('#detail [data-open]');
  await page.route('**/api/open', (r) => r.fulfill({ status: 404, json: { error: 'no TPS62840DLCR.step' } }));
  const [tab] = await Promise.all([browser.context.waitForEvent('page'), page.click('#detail [data-open="chip3d"]')]);
  if (!tab.isClosed()) await tab.waitForEvent('close', { timeout: 3000 });
  await page.waitForSelector('.toast.err');
  assert.match(await page.textContent('.toast.err'), /Could not open 3D viewer \(STEP\): no TPS62840DLCR\.step/);
  await page.unroute('**/api/open');

  let opened = 0;
  const count = () => { opened += 1; };
  browser.context.on('page', count);
  const req = nextRequest(page, 'POST', '/api/open');
  await page.click('#detail [data-open="partloom"]');
  assert.deepEqual((await req).body, { mpn: 'TPS62840DLCR', kind: 'partloom', source: '' });
  await page.waitForFunction(() => [...document.querySelectorAll('.toast.ok')].some((t) => t.textContent.includes('Pin-1 tool opened')));
  browser.context.off('page', count);
  assert.equal(opened, 0);
  await page.close();
});

test('send to: KiCad is marked done, Altium offers the download, Fusion says why not', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('.card[data-mpn="TPS62840DLCR"] .meta');
  await page.waitForSelector('#detail [data-target]');
  let req = nextRequest(page, 'POST', '/api/deliver');
  await page.click('#detail [data-target="kicad"]');
  assert.deepEqual((await req).body, { mpn: 'TPS62840DLCR', target: 'kicad' });
  await page.waitForSelector('#detail [data-target="kicad"].done');
  assert.match(await page.textContent('.toast.ok'), /Delivered symbol \+ footprint for TPS62840DLCR to KiCad/);

  await page.waitForFunction(() => !document.querySelector('#detail [data-target="altium"]').disabled, null, { timeout: 4000 });
  req = nextRequest(page, 'POST', '/api/deliver');
  await page.click('#detail [data-target="altium"]');
  await req;
  await page.waitForSelector('.overlay[data-overlay="bridge"]');
  assert.equal(await page.textContent('.overlay[data-overlay="bridge"] h2'), 'Import TPS62840DLCR into Altium');
  assert.equal(await page.getAttribute('.overlay[data-overlay="bridge"] a[download]', 'href'), '/asset/TPS62840DLCR/TPS62840DLCR.lbr');
  assert.equal(await page.getAttribute('.overlay[data-overlay="bridge"] a[target="_blank"]', 'href'), 'https://wiki.example.org/ruvo-desktop');
  assert.match(await page.textContent('.overlay[data-overlay="bridge"] .hint'), /Import Wizard/);
  await page.click('.overlay[data-overlay="bridge"]', { position: { x: 5, y: 5 } });
  assert.equal(await page.$('.overlay'), null, 'the backdrop closes the dialog');

  await page.waitForFunction(() => !document.querySelector('#detail [data-target="orcad"]').disabled, null, { timeout: 4000 });
  await page.click('#detail [data-target="orcad"]');
  await page.waitForSelector('.overlay[data-overlay="bridge"]');
  assert.equal(await page.textContent('.overlay[data-overlay="bridge"] h2'), 'OrCAD: no direct import yet');
  await page.keyboard.press('Escape');

  await page.click('#detail [data-target="fusion360"]');
  await page.waitForSelector('.toast.err');
  assert.match(await page.textContent('.toast.err'), /Fusion 360: File generated, but Ruvo Desktop isn't connected to Fusion 360/);
  await page.close();
});

test('a KiCad delivery that needs a human shows the prompt to paste', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.route('**/api/deliver', (r) => r.fulfill({ json: { ok: false, target: 'KiCad', offline: true, claudePrompt: 'I fetched the KiCad CAD for chip "MAX3232CPE"', message: "Ruvo Desktop isn't connected. Open it on your laptop and retry — or paste the prompt into Claude." } }));
  await page.click('.card[data-mpn="MAX3232CPE"] .meta');
  await page.click('#detail [data-target="kicad"]');
  await page.waitForSelector('.overlay[data-overlay="prompt"] textarea');
  assert.equal(await page.inputValue('.overlay textarea'), 'I fetched the KiCad CAD for chip "MAX3232CPE"');
  assert.match(await page.textContent('.overlay .body p'), /isn't connected/);
  await page.close();
});

test('the zoomed card adds open and send rows and closes by button, backdrop or Escape', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('.card[data-mpn="MAX3232CPE"] .acts button:nth-child(5)');
  await page.waitForSelector('.overlay.zoom');
  assert.equal(await page.$('.card.selected'), null, 'the zoom button does not select');
  assert.ok(await page.$('.overlay.zoom [data-open="chip3d"]'));
  assert.ok(await page.$('.overlay.zoom [data-target="orcad"]'));
  assert.equal(await page.textContent('.overlay.zoom .zstatus .st'), 'no activity on this chip');
  await page.click('.overlay.zoom .dialog > header .ib');
  assert.equal(await page.$('.overlay.zoom'), null);
  await page.dblclick('.card[data-mpn="MAX3232CPE"] .meta');
  await page.waitForSelector('.overlay.zoom');
  await page.mouse.click(3, 300);
  assert.equal(await page.$('.overlay.zoom'), null);
  // What there is to open follows the chip's files (a large Y-up render here).
  await page.dblclick('.card[data-mpn="TPS62840DLCR"] .meta');
  await page.waitForSelector('.overlay.zoom [data-open="chip3d-yup"]');
  await page.close();
});

