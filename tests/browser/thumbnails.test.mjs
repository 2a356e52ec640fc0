// The pictures on a card: symbol and footprint sources with the user's pick
// (kept across reloads), the 3D orientation group and its up-axis change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openPage, nextRequest, recordRequests } from './harness.mjs';
import { answerToolActions } from './tool-answers.mjs';
import { CHIP_DIRS } from './fixtures.mjs';

let srv, browser;
before(async () => {
  srv = await startServer({ orientationRegenMs: 1200 });
  browser = await launchBrowser();
  await answerToolActions(browser.context, srv.origin);
});
after(async () => { await browser?.close(); await srv?.close(); });

const STM = '.card[data-mpn="STM32G031K8T6"]';
const src = (page, sel) => page.getAttribute(sel, 'src');
const gone = (page, node) => page.waitForFunction((n) => !n.isConnected, node, { timeout: 15000 });
// Until every symbol and footprint picture of the card shows its bitmap.
const allFlat = (page, card) => page.waitForFunction((sel) => [...document.querySelectorAll(`${sel} .thumbs > .tile img`)]
  .every((x) => x.style.content.startsWith('url("blob:')), card, { timeout: 15000 });

test('a source pick changes the tile and survives a reload', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector(STM);
  assert.match(await src(page, `${STM} [data-tile="symbol"] img`), /\/thumb\/STM32G031K8T6\/symbol\?t=\d+$/);
  assert.equal(await page.textContent(`${STM} [data-tile="symbol"] .srcchip .t`), 'KiCad · SnapEDA');

  await page.click(`${STM} [data-tile="symbol"] .srcchip`);
  assert.deepEqual(await page.$$eval('.menu [data-method]', (e) => e.map((x) => x.dataset.method)), ['kicad', 'altium', 'fusion', 'pinmine']);
  // Each entry previews its own picture.
  assert.deepEqual(await page.$$eval('.menu [data-method] img', (e) => e.map((x) => new URL(x.src).pathname)),
    ['/thumb/STM32G031K8T6/symbol', '/thumb/STM32G031K8T6/symbol.altium', '/thumb/STM32G031K8T6/symbol.fusion', '/thumb/STM32G031K8T6/symbol.pinmine']);
  await page.click('.menu [data-method="altium"]');
  assert.equal(await page.$('.menu'), null);
  assert.match(await src(page, `${STM} [data-tile="symbol"] img`), /\/thumb\/STM32G031K8T6\/symbol\.altium\?t=\d+$/);
  assert.equal(await page.textContent(`${STM} [data-tile="symbol"] .srcchip .t`), 'Altium · SnapEDA');
  // The footprint tile keeps its own pick.
  assert.match(await src(page, `${STM} [data-tile="footprint"] img`), /\/thumb\/STM32G031K8T6\/footprint\?t=/);
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('pw_src_sel'))), { 'STM32G031K8T6|symbol': 'altium' });

  await page.reload();
  await page.waitForSelector(STM);
  assert.match(await src(page, `${STM} [data-tile="symbol"] img`), /\/thumb\/STM32G031K8T6\/symbol\.altium\?t=\d+$/);

  // Opening the symbol viewer sends the picked source.
  await page.click(`${STM} .meta`);
  const req = nextRequest(page, 'POST', '/api/open');
  const [tab] = await Promise.all([browser.context.waitForEvent('page'), page.click('#detail [data-open="symbol"]:not([data-source="pinmine"])')]);
  assert.equal((await req).body.source, 'altium');
  await tab.close();
  await page.close();
});

test('a pick that no longer exists falls back to the current entry; errors replace pictures', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.evaluate(() => localStorage.setItem('pw_src_sel', JSON.stringify({ 'STM32G031K8T6|footprint': 'altium', 'TPS62840DLCR|symbol': 'gone' })));
  await page.reload();
  await page.waitForSelector(STM);
  assert.match(await src(page, `${STM} [data-tile="footprint"] img`), /\/thumb\/STM32G031K8T6\/footprint\?t=/);
  assert.match(await src(page, '.card[data-mpn="TPS62840DLCR"] [data-tile="symbol"] img'), /\/thumb\/TPS62840DLCR\/symbol\?t=/);
  assert.equal(await page.textContent('.card[data-mpn="MAX3232CPE"] [data-tile="footprint"] .err'), 'footprint render failed: no copper layer in MAX3232CPE.kicad_mod');
  assert.equal(await page.$('.card[data-mpn="MAX3232CPE"] [data-tile="footprint"] img'), null);
  // A single source has no menu.
  assert.equal(await page.$('.card[data-mpn="MAX3232CPE"] [data-tile="symbol"] button.srcchip'), null);
  // Every picture of a render carries the same fresh time stamp.
  const stamps = await page.$$eval('#grid img', (e) => [...new Set(e.map((x) => new URL(x.src).searchParams.get('t')))]);
  assert.equal(stamps.length, 1);
  assert.ok(Math.abs(Number(stamps[0]) - Date.now()) < 60000);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('the 3D group shows Z-up and the chosen orientation, and offers the others', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  // STM32 has chosen "xdown" (the model says z).
  const slots = await page.$$eval(`${STM} .g3d .tile`, (e) => e.map((t) => [t.dataset.axis, new URL(t.querySelector('img').src).pathname, t.classList.contains('chosen')]));
  assert.deepEqual(slots, [['z', '/thumb/STM32G031K8T6/chip3d', false], ['xdown', '/thumb/STM32G031K8T6/chip3d-xdown', true]]);
  assert.equal(await page.textContent(`${STM} .g3d .tile.chosen .cap`), '⚠ X down');
  assert.match(await page.getAttribute(`${STM} .g3d .tile.chosen`, 'title'), /differs from the one inferred from the model \(Z up\)/);
  await page.click(`${STM} .g3d .more`);
  assert.deepEqual(await page.$$eval('.menu [data-axis]', (e) => e.map((x) => x.dataset.axis)), ['y', 'xup', 'ydown', 'zdown']);
  assert.deepEqual(await page.$$eval('.menu [data-axis] img', (e) => e.map((x) => new URL(x.src).pathname)),
    ['/thumb/STM32G031K8T6/chip3d-yup', '/thumb/STM32G031K8T6/chip3d-xup', '/thumb/STM32G031K8T6/chip3d-ydown', '/thumb/STM32G031K8T6/chip3d-zdown']);
  // Renders that do not exist are hidden.
  await page.waitForFunction(() => document.querySelector('.menu [data-axis="zdown"] img').hidden === true);
  assert.equal(await page.$eval('.menu [data-axis="xup"] img', (e) => e.hidden), false);
  await page.keyboard.press('Escape');

  // The default chip: Z-up chosen, Y-up second, matching the model.
  const tps = '.card[data-mpn="TPS62840DLCR"]';
  assert.deepEqual(await page.$$eval(`${tps} .g3d .tile`, (e) => e.map((t) => t.dataset.axis)), ['z', 'y']);
  assert.equal(await page.textContent(`${tps} .g3d .tile.chosen .cap`), '✓ Z up');
  await page.click(`${tps} .g3d .more`);
  assert.deepEqual(await page.$$eval('.menu [data-axis]', (e) => e.map((x) => x.dataset.axis)), ['xup', 'xdown', 'ydown', 'zdown']);
  await page.keyboard.press('Escape');
  // Clicking the chosen tile or a tile without a render does nothing; neither selects the card.
  const seen = recordRequests(page);
  await page.click(`${tps} .g3d .tile.chosen`);
  await page.click('.card[data-mpn="ESP32-C3-MINI-1"] .g3d .tile[data-axis="y"]');
  await page.waitForTimeout(300);
  assert.deepEqual(seen.filter((r) => r.method !== 'GET'), []);
  assert.equal(await page.$('.card.selected'), null);
  await page.close();
});

test('the zoomed card asks for the large 3D renders, falling back to the small ones', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('.card[data-mpn="TPS62840DLCR"] .acts button:nth-child(5)');
  await page.waitForSelector('.overlay.zoom');
  const paths = () => page.$$eval('.overlay.zoom .g3d .tile img', (e) => e.map((x) => new URL(x.src).pathname));
  assert.deepEqual(await paths(), ['/thumb/TPS62840DLCR/chip3d-lg', '/thumb/TPS62840DLCR/chip3d-yup-lg']);
  await page.keyboard.press('Escape');
  await page.dblclick(`${STM} .meta`);
  await page.waitForSelector('.overlay.zoom');
  await page.waitForFunction(() => [...document.querySelectorAll('.overlay.zoom .g3d .tile img')].every((i) => i.complete && i.naturalWidth > 0));
  assert.deepEqual(await paths(), ['/thumb/STM32G031K8T6/chip3d', '/thumb/STM32G031K8T6/chip3d-xdown']);
  await page.close();
});

test('picking an orientation posts the axis and shows the symbol re-rendering until it is done', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const req = nextRequest(page, 'POST', '/api/orientation');
  await page.click(`${STM} .g3d .tile[data-axis="z"]`);
  assert.deepEqual((await req).body, { mpn: 'STM32G031K8T6', axis: 'z' });
  const info = () => JSON.parse(fs.readFileSync(path.join(srv.library, 'STM32G031K8T6', 'info.json'), 'utf8'));
  await page.waitForSelector(`${STM} [data-tile="symbol"] .spin`, { timeout: 1000 });
  // The chosen mark moves at once; the spinner stays until the symbol changed.
  await page.waitForFunction((sel) => document.querySelector(`${sel} .g3d .tile.chosen`)?.dataset.axis === 'z', STM, { timeout: 3000 });
  await page.waitForSelector(`${STM} [data-tile="symbol"] .spin`, { state: 'detached', timeout: 8000 });
  assert.equal(await page.textContent(`${STM} .g3d .tile.chosen .cap`), '✓ Z up');
  assert.equal(info().chosen_up_axis, 'z');
  assert.equal(info().summary, 'Arm Cortex-M0+ MCU, 64 KB Flash, 8 KB RAM, 64 MHz, 1.7–3.6 V', 'the rest of the record is kept');

  // From the menu, the same request.
  await page.click(`${STM} .g3d .more`);
  const req2 = nextRequest(page, 'POST', '/api/orientation');
  await page.click('.menu [data-axis="xup"]');
  assert.deepEqual((await req2).body, { mpn: 'STM32G031K8T6', axis: 'xup' });
  await page.waitForSelector(`${STM} [data-tile="symbol"] .spin`, { state: 'detached', timeout: 8000 });
  await page.close();
});

test('a refused orientation change clears the spinner and says why', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.route('**/api/orientation', (r) => r.fulfill({ status: 404, json: { error: 'no info.json for LM358DR' } }));
  await page.click('.card[data-mpn="TPS62840DLCR"] .g3d .tile[data-axis="y"]');
  await page.waitForSelector('.toast.err');
  assert.equal(await page.textContent('.toast.err'), 'Could not set orientation: no info.json for LM358DR');
  assert.equal(await page.$('.spin'), null);
  await page.unroute('**/api/orientation');
  await page.route('**/api/orientation', (r) => r.fulfill({ status: 502, contentType: 'text/plain', body: 'bad gateway' }));
  await page.click('.card[data-mpn="TPS62840DLCR"] .g3d .tile[data-axis="y"]');
  await page.waitForFunction(() => [...document.querySelectorAll('.toast.err')].some((t) => t.textContent === 'Could not set orientation: HTTP 502'));
  await page.close();
});

test('a changed chip keeps its pictures until they are rendered again', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const card = '.card[data-mpn="TPS62840DLCR"]';
  const folder = path.join(srv.library, 'TPS62840DLCR');
  const stamps = () => page.$$eval(`${card} img`, (e) => e.map((x) => new URL(x.src).searchParams.get('t')));
  const first = await stamps();
  assert.ok(first.length >= 2, `pictures: ${first}`);
  // The symbol and the footprint are shown from bitmaps drawn from them;
  // the images keep their addresses, and the bitmap is the picture.
  const bitmaps = () => page.$$eval(`${card} .thumbs > .tile img`, (e) => e.map((x) => /^url\("(blob:[^"]+)"\)$/.exec(x.style.content)?.[1] ?? null));
  await allFlat(page, card);
  const flat = await bitmaps();
  assert.equal(new Set(flat).size, 2);
  assert.match(await page.getAttribute(`${card} [data-tile="symbol"] img`, 'src'), /\/thumb\/TPS62840DLCR\/symbol\?t=\d+$/);
  const inked = await page.evaluate(async (url) => {
    const b = await createImageBitmap(await (await fetch(url)).blob());
    const c = new OffscreenCanvas(b.width, b.height).getContext('2d');
    c.drawImage(b, 0, 0);
    const d = c.getImageData(0, 0, b.width, b.height).data;
    let opaque = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) opaque++;
    return { w: b.width, h: b.height, opaque };
  }, flat[0]);
  // As large as the picture is shown, no larger.
  const shownAt = await page.$eval(`${card} [data-tile="symbol"] img`, (x) => {
    const k = Math.min(x.width / x.naturalWidth, x.height / x.naturalHeight) * devicePixelRatio;
    return { w: Math.round(x.naturalWidth * k), h: Math.round(x.naturalHeight * k) };
  });
  assert.deepEqual({ w: inked.w, h: inked.h }, shownAt);
  assert.ok(inked.opaque > inked.w * inked.h / 10, `the bitmap shows the picture: ${JSON.stringify(inked)}`);
  const pictures = recordRequests(page);

  // A file that is not a picture: the size on the card changes, the
  // pictures stay as they are, element and all.
  const thumbs = await page.$(`${card} .thumbs`);
  const meta = await page.$(`${card} .meta`);
  fs.writeFileSync(path.join(folder, 'notes.bin'), Buffer.alloc(300 * 1024));
  await gone(page, meta);
  assert.equal(await thumbs.evaluate((n) => n.isConnected), true);
  assert.match(await page.textContent(`${card} .meta`), /· 3\.4 MB$/);
  assert.deepEqual(await stamps(), first);
  assert.deepEqual(await bitmaps(), flat);
  assert.deepEqual(pictures.filter((r) => r.url.includes('/thumb/TPS62840DLCR/')), []);

  // A render writes the symbol again: every picture of the card is fetched anew.
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(path.join(folder, 'TPS62840DLCR-symbol.svg'), later, later);
  await gone(page, thumbs);
  const now = await stamps();
  assert.equal(new Set(now).size, 1);
  assert.notEqual(now[0], first[0]);
  // New pictures get new bitmaps, and the old bitmaps are let go.
  await allFlat(page, card);
  assert.equal((await bitmaps()).filter((u) => flat.includes(u)).length, 0);
  assert.deepEqual(await page.evaluate((urls) => Promise.all(urls.map((u) => fetch(u).then(() => 'kept', () => 'gone'))), flat), ['gone', 'gone']);
  fs.rmSync(path.join(folder, 'notes.bin'));
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

test('a changed chip does not fetch its missing pictures again', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const card = '.card[data-mpn="ESP32-C3-MINI-1"]';
  await page.waitForSelector(`${card} .g3d .tile.noimg .ph`);
  const group = await page.$(`${card} .g3d`);
  const meta = await page.$(`${card} .meta`);
  const pictures = recordRequests(page);
  const file = path.join(srv.library, 'ESP32-C3-MINI-1', 'notes.bin');
  fs.writeFileSync(file, Buffer.alloc(500 * 1024));
  await gone(page, meta);
  await page.waitForTimeout(300);
  assert.equal(await group.evaluate((n) => n.isConnected), true);
  assert.deepEqual(await page.$$eval(`${card} .g3d .ph`, (e) => e.map((x) => x.textContent)), ['no render']);
  assert.deepEqual(pictures.filter((r) => r.url.includes('/thumb/ESP32-C3-MINI-1/')).map((r) => r.path), []);
  fs.rmSync(file);
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

// A fixture chip again under another part number.
function chipCopy(dir, mpn) {
  const files = Object.fromEntries(Object.entries(dir.files).map(([n, size]) => [n.startsWith(dir.mpn) ? mpn + n.slice(dir.mpn.length) : n, size]));
  return { ...structuredClone(dir), mpn, files, info: { ...dir.info, mpn } };
}

test('the pictures of a card a filter brings up wait until the keys pause', async () => {
  // Enough chips that the last card is not drawn when the page opens.
  const tps = CHIP_DIRS.find((d) => d.mpn === 'TPS62840DLCR');
  const copies = Array.from({ length: 40 }, (_, i) => chipCopy(tps, `PWRCOPY-${String(i).padStart(2, '0')}`));
  const s2 = await startServer({ dirs: [...CHIP_DIRS, ...copies] });
  try {
    const page = await openPage(browser.context, s2.origin + '/', { viewport: { width: 1440, height: 600 } });
    const last = '.card[data-mpn="PWRCOPY-39"]';
    assert.equal(await page.$(`${last} .thumbs`), null, 'the last card is not drawn yet');
    // What the card holds right after the page has handled the key.
    await page.evaluate((sel) => {
      document.getElementById('q').addEventListener('input', () => {
        const pics = [...document.querySelectorAll(`${sel} .thumbs img`)];
        window.__atKey = { pics: pics.length, addressed: pics.filter((i) => i.hasAttribute('src')).length };
      });
    }, last);
    let firstFetch = null;
    page.on('request', (r) => { if (firstFetch === null && r.url().includes('/thumb/PWRCOPY-39/')) firstFetch = Date.now(); });
    const t0 = Date.now();
    await page.fill('#q', 'PWRCOPY-39');
    await page.waitForFunction(() => document.getElementById('shown').textContent === '1 of 46 shown');
    // Symbol, footprint and two 3D renders: drawn, but not asked for yet.
    assert.deepEqual(await page.evaluate(() => window.__atKey), { pics: 4, addressed: 0 });
    await allFlat(page, last);
    assert.ok(firstFetch - t0 >= 250, `pictures asked for ${firstFetch - t0} ms after the key`);
    assert.match(await src(page, `${last} [data-tile="symbol"] img`), /\/thumb\/PWRCOPY-39\/symbol\?t=\d+$/);
    assert.equal(await page.$(`${last} .ph`), null, 'no picture was taken for missing');
    assert.equal(await page.$$eval(`${last} .g3d img:not([src])`, (e) => e.length), 0);
    assert.deepEqual(page.jsErrors, []);
    await page.close();
  } finally { await s2.close(); }
});
