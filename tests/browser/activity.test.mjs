// Following the agent: the heartbeat lights up its card and the activity
// bar; stale and finished heartbeats turn into a muted idle line.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage } from './harness.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });
beforeEach(async () => { await srv.clearActivity(); });

const inViewport = (page, sel) => page.$eval(sel, (e) => {
  const r = e.getBoundingClientRect();
  return r.top >= 0 && r.bottom <= window.innerHeight;
});

test('a heartbeat highlights its card, names it in the bar and scrolls it into view', async () => {
  const page = await openPage(browser.context, srv.origin + '/', { viewport: { width: 1280, height: 560 } });
  const card = '.card[data-mpn="TPS62840DLCR"]';
  assert.equal(await inViewport(page, card), false, 'the last card starts below the fold');
  const t0 = Date.now();
  await srv.heartbeat('TPS62840DLCR', 'probing manufacturer: CAD & models tab');
  await page.waitForSelector(`${card}.active`, { timeout: 2500 });
  assert.ok(Date.now() - t0 < 2500, 'highlighted within one poll or two');
  assert.equal(await page.textContent('#activity .who'), 'TPS62840DLCR');
  assert.equal(await page.textContent('#activity .what'), '— probing manufacturer: CAD & models tab');
  assert.equal(await page.getAttribute('#activity', 'class'), 'activity-banner');
  assert.equal(await page.textContent('#subj-mpn'), 'TPS62840DLCR');
  assert.equal(await page.textContent('#subj-pill'), 'FETCHING');
  assert.equal(await page.getAttribute('#subj-pill', 'title'), 'probing manufacturer: CAD & models tab');
  await page.waitForFunction((sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; }, card, { timeout: 2000 });
  assert.equal(await page.$$eval('.card.active', (e) => e.length), 1);

  // A new stage for the same chip only changes the words.
  await srv.heartbeat('TPS62840DLCR', 'downloading STEP');
  await page.waitForFunction(() => document.querySelector('#activity .what').textContent === '— downloading STEP', null, { timeout: 2500 });
  assert.equal(await page.textContent(`${card} .live-line span:last-child`), 'downloading STEP');

  // "done" ends the highlight at once.
  await srv.heartbeat('TPS62840DLCR', 'done');
  await page.waitForSelector('.card.active', { state: 'detached', timeout: 2500 });
  assert.equal(await page.textContent('#subj-mpn'), '—');
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

test('no heartbeat hides the bar; an old one shows the muted idle line with its age', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  let answer = {};
  await page.route('**/api/activity', (route) => route.fulfill({ json: answer }));
  await page.waitForTimeout(1300);
  assert.equal(await page.isHidden('#activity'), true);
  for (const [age, words] of [[26, '26s ago'], [59, '59s ago'], [60, '1m ago'], [3599, '59m ago'], [7300, '2h ago']]) {
    answer = { mpn: 'BMP280', stage: 'planned', ts: 1, _age_seconds: age, _received_at: 1, working: false };
    await page.waitForFunction((w) => document.querySelector('#activity .what')?.textContent.endsWith(w), words, { timeout: 2500 });
    assert.equal(await page.textContent('#activity .what'), `— idle · last: planned · ${words}`);
    assert.match(await page.getAttribute('#activity', 'class'), /\bidle\b/);
    assert.equal(await page.$('.card.active'), null, 'a stale heartbeat is not live');
  }
  // The server's flag decides: 40 seconds old and working is live.
  answer = { mpn: 'BMP280', stage: 'planned', ts: 1, _age_seconds: 40, _received_at: 1, working: true };
  await page.waitForSelector('.card[data-mpn="BMP280"].active', { timeout: 2500 });
  answer = {};
  await page.waitForSelector('#activity', { state: 'hidden', timeout: 2500 });
  await page.close();
});

test('with auto-zoom on, a new heartbeat chip is zoomed', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.check('#t-autozoom');
  await srv.heartbeat('STM32G031K8T6', 'trying snapmagic');
  await page.waitForSelector('.overlay.zoom', { timeout: 3000 });
  assert.equal(await page.textContent('.overlay.zoom .card-head .mpn'), 'STM32G031K8T6');
  await page.waitForFunction(() => document.querySelector('.zstatus .st').textContent === 'working — trying snapmagic', null, { timeout: 3000 });
  // Another chip replaces the zoomed one: there is only ever one.
  await srv.heartbeat('MAX3232CPE', 'trying mouser');
  await page.waitForFunction(() => document.querySelector('.overlay.zoom .card-head .mpn')?.textContent === 'MAX3232CPE', null, { timeout: 3000 });
  assert.equal(await page.$$eval('.overlay.zoom', (e) => e.length), 1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.overlay.zoom', { state: 'detached' });
  await page.close();
});

test('an active chip hidden by the project filter is still shown first, with a way out', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('#tabs [data-project="power"]');
  assert.deepEqual(await page.$$eval('#grid .card', (e) => e.map((x) => x.dataset.mpn)), ['MAX3232CPE', 'TPS62840DLCR']);
  await srv.heartbeat('BMP280', 'probing manufacturer');
  await page.waitForSelector('#grid .note', { timeout: 2500 });
  assert.match(await page.textContent('#grid .note'), /BMP280\s*is being worked on but is hidden by project “power”\./);
  assert.deepEqual(await page.$$eval('#grid .card', (e) => e.map((x) => x.dataset.mpn)), ['BMP280', 'MAX3232CPE', 'TPS62840DLCR']);
  await page.click('#grid .note button');
  assert.equal(await page.$('#grid .note'), null);
  assert.equal(await page.$$eval('#grid .card', (e) => e.length), 6);
  assert.equal(await page.getAttribute('#tabs [data-project=""]', 'aria-selected'), 'true');
  // The search filter names "the current filter".
  await page.fill('#q', 'tps');
  await page.waitForSelector('#grid .note');
  assert.match(await page.textContent('#grid .note'), /hidden by the current filter/);
  await page.close();
});
