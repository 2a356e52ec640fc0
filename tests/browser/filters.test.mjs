// Narrowing the grid: project tabs, search, vendor and status, all combined;
// the active project at start; deep links.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage } from './harness.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });

const shownMpns = (page) => page.$$eval('#grid .card', (e) => e.map((x) => x.dataset.mpn));

test('search, vendor, status and project filters combine', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  assert.deepEqual(await page.$$eval('#f-vendor option', (o) => o.map((x) => x.value)),
    ['', 'Analog Devices', 'Bosch', 'Espressif', 'STMicroelectronics', 'Texas Instruments', 'TI']);
  const cases = [
    [{ q: 'stm' }, ['STM32G031K8T6']],
    [{ q: 'VSON' }, ['TPS62840DLCR']], // the package counts too
    [{ q: 'instruments' }, ['TPS62840DLCR']], // and the vendor
    [{ vendor: 'TI' }, ['LM358DR']],
    [{ status: 'full' }, ['TPS62840DLCR']],
    [{ status: 'stub' }, ['BMP280', 'ESP32-C3-MINI-1', 'LM358DR', 'MAX3232CPE', 'STM32G031K8T6']],
    [{ status: 'no-info' }, ['LM358DR']],
    [{ status: 'no-pdf' }, ['BMP280']],
    [{ project: 'batch' }, ['BMP280', 'ESP32-C3-MINI-1', 'STM32G031K8T6']],
    [{ project: 'batch', status: 'stub', q: 'm' }, ['BMP280', 'ESP32-C3-MINI-1', 'STM32G031K8T6']],
    [{ project: 'power', q: 'max' }, ['MAX3232CPE']],
    [{ project: 'power', vendor: 'Bosch' }, []],
  ];
  for (const [f, want] of cases) {
    await page.click(`#tabs [data-project="${f.project || ''}"]`);
    await page.fill('#q', f.q || '');
    await page.selectOption('#f-vendor', f.vendor || '');
    await page.selectOption('#f-status', f.status || '');
    assert.deepEqual(await shownMpns(page), want, JSON.stringify(f));
    if (!want.length) assert.equal(await page.textContent('#grid .empty'), 'no chips match filters');
  }
  assert.equal(await page.textContent('#tabs [data-project="batch"] .n'), '3');
  await page.close();
});

// The cards sit in blocks of whole rows; a block cut for another column
// count would leave a hole at its end.
test('the grid has no holes at any width, filtered or not', async () => {
  const page = await openPage(browser.context, srv.origin + '/', { viewport: { width: 420, height: 800 } });
  // Cards per row, in the order the grid shows them.
  const rows = () => page.$$eval('#grid .card[data-mpn]', (els) => {
    const runs = [];
    let top = null;
    for (const e of els) {
      const t = Math.round(e.getBoundingClientRect().top);
      if (t === top) runs[runs.length - 1]++; else { runs.push(1); top = t; }
    }
    return runs;
  });
  const settled = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const seen = new Set();
  for (const width of [420, 1900, 800, 1900, 1400, 420]) {
    await page.setViewportSize({ width, height: 800 });
    for (const q of [null, 'm', '']) {
      if (q !== null) await page.fill('#q', q);
      await settled();
      const runs = await rows();
      const full = Math.max(...runs);
      seen.add(full);
      assert.ok(runs.slice(0, -1).every((n) => n === full), `width ${width}, search "${q}": ${runs}`);
    }
  }
  assert.ok(seen.size >= 3, `column counts seen: ${[...seen]}`);
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

test('the active project of the store filters the grid at start', async () => {
  const s2 = await startServer({ activeProject: 'power' });
  try {
    const page = await openPage(browser.context, s2.origin + '/');
    await page.waitForFunction(() => document.querySelectorAll('#grid .card').length === 2);
    assert.deepEqual(await shownMpns(page), ['MAX3232CPE', 'TPS62840DLCR']);
    assert.equal(await page.getAttribute('#tabs [data-project="power"]', 'aria-selected'), 'true');
    assert.ok(await page.$('#tabs [data-project="power"] .act'), 'the active project is marked');
    await page.close();
  } finally { await s2.close(); }
});

test('a deep link picks project, chip, source and zoom', async () => {
  const page = await browser.context.newPage();
  await page.goto(srv.origin + '/?project=batch&chip=STM32G031K8T6&source=pinmine&zoom=1');
  await page.waitForSelector('.overlay.zoom', { timeout: 4000 });
  assert.deepEqual(await shownMpns(page), ['BMP280', 'ESP32-C3-MINI-1', 'STM32G031K8T6']);
  assert.equal(await page.textContent('#detail .dh h2'), 'STM32G031K8T6');
  assert.match(await page.getAttribute('.overlay.zoom [data-tile="symbol"] img', 'src'), /\/thumb\/STM32G031K8T6\/symbol\.pinmine\?t=\d+$/);
  assert.match(await page.getAttribute('.overlay.zoom [data-tile="footprint"] img', 'src'), /\/thumb\/STM32G031K8T6\/footprint\.pinmine\?t=\d+$/);
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('pw_src_sel'))),
    { 'STM32G031K8T6|symbol': 'pinmine', 'STM32G031K8T6|footprint': 'pinmine' });
  await page.evaluate(() => localStorage.clear());
  await page.close();

  // zoom=0 selects without zooming; an unknown project is ignored.
  const p2 = await browser.context.newPage();
  await p2.goto(srv.origin + '/?project=nope&chip=MAX3232CPE&zoom=0');
  await p2.waitForSelector('#detail .dh h2');
  await p2.waitForTimeout(600);
  assert.equal(await p2.textContent('#detail .dh h2'), 'MAX3232CPE');
  assert.equal(await p2.$('.overlay.zoom'), null);
  assert.equal((await shownMpns(p2)).length, 6);
  await p2.close();
});

test('without projects there are no tabs and the deep link is not applied', async () => {
  const page = await browser.context.newPage();
  await page.route('**/api/projects', (r) => r.fulfill({ status: 500, json: { error: 'boom' } }));
  await page.goto(srv.origin + '/?chip=MAX3232CPE');
  await page.waitForSelector('.card[data-mpn]');
  await page.waitForTimeout(700);
  assert.equal(await page.isHidden('#tabs'), true);
  assert.equal(await page.$('#detail .dh h2'), null);
  await page.close();
});

test('the first library load failing shows the error, and the grid recovers', async () => {
  const page = await browser.context.newPage();
  let fail = true;
  await page.route('**/api/library', (r) => (fail ? r.fulfill({ status: 500, json: { error: 'library root unreadable' } }) : r.continue()));
  await page.goto(srv.origin + '/');
  await page.waitForFunction(() => document.querySelector('#grid .empty')?.textContent === 'load error: library root unreadable');
  fail = false;
  await page.waitForSelector('.card[data-mpn]', { timeout: 6000 });
  await page.waitForSelector('#tabs [data-project="batch"]', { timeout: 3000 });
  await page.close();
});

// With no chip selected the side panel lists what needs a human's eye among
// the chips the filters leave.
test('the attention list follows the filters', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const groups = () => page.$$eval('#detail .attn .grp', (gs) => Object.fromEntries(gs.map((g) => [
    g.querySelector('h3').lastChild.textContent, [...g.querySelectorAll('.mp')].map((b) => b.textContent)])));
  await page.waitForSelector('#detail .attn .grp');
  const all = await groups();
  assert.deepEqual(all['End of life — do not use'], ['MAX3232CPE']);
  assert.deepEqual(all['Validation failed'], ['ESP32-C3-MINI-1']);
  assert.deepEqual(all['No datasheet yet'], ['BMP280']);
  await page.fill('#q', 'max');
  await page.waitForFunction(() => document.querySelectorAll('#detail .attn .mp').length
    && [...document.querySelectorAll('#detail .attn .mp')].every((b) => b.textContent === 'MAX3232CPE'));
  assert.equal((await groups())['No datasheet yet'], undefined);
  await page.fill('#q', 'no such chip');
  await page.waitForSelector('#detail .allgood');
  assert.equal(await page.textContent('#detail .allgood'), 'No chips shown.');
  await page.close();
});
