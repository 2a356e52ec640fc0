// A library many screens long: only the cards near the window are on the
// page, yet every card shows when scrolled to, filters count and show the
// right cards, and the cards the page must always reach (the working chip's,
// a deep link's) are there however far down they are.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser } from './harness.mjs';
import { CHIP_DIRS, chipRecord } from './fixtures.mjs';

const COUNT = 600;
const mpnOf = (i) => `CHIP${String(i).padStart(4, '0')}`;
const base = chipRecord(CHIP_DIRS.find((d) => d.mpn === 'BMP280'));
const CHIPS = Array.from({ length: COUNT }, (_, i) => ({ ...base, mpn: mpnOf(i), vendor: i % 2 ? 'Odd Parts' : 'Even Parts' }));

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });

async function openLarge(search = '') {
  const page = await browser.context.newPage();
  page.jsErrors = [];
  page.on('pageerror', (e) => page.jsErrors.push(e));
  await page.route('**/api/library', (r) => r.fulfill({ json: { chips: CHIPS, total_size: 0, fully_count: 0, stub_count: COUNT } }));
  await page.goto(srv.origin + '/' + search);
  await page.waitForSelector(`#grid .card[data-mpn="${mpnOf(0)}"] .meta`);
  await page.waitForFunction((n) => document.getElementById('shown').textContent === `${n} chips`, COUNT);
  return page;
}
// The MPNs of the cards on the page; waits for one card drawn inside the
// window (`bottom`: scrolled to the bottom of the page, which may grow or
// shrink as the cards near the window are drawn).
const onPage = (page) => page.$$eval('#grid .card[data-mpn]', (els) => els.map((e) => e.dataset.mpn));
const drawnInWindow = (page, mpn, bottom = false) => page.waitForFunction(([m, b]) => {
  if (b) window.scrollTo(0, document.documentElement.scrollHeight);
  const card = document.querySelector(`#grid .card[data-mpn="${m}"]`);
  if (!card || !card.querySelector('.meta')) return false;
  const r = card.getBoundingClientRect();
  return r.height > 0 && r.bottom > 0 && r.top < innerHeight;
}, [mpn, bottom], { timeout: 10000, polling: 100 });
const scrollTo = (page, y) => page.evaluate((w) => window.scrollTo(0, w), y);

test('only the cards near the window are on the page, and each shows when scrolled to', async () => {
  const page = await openLarge();
  const first = await onPage(page);
  assert.ok(first.length > 0 && first.length < COUNT / 3, `${first.length} cards on the page`);
  // The page is as tall as all its cards: the last one is reached by scrolling.
  await drawnInWindow(page, mpnOf(COUNT - 1), true);
  await scrollTo(page, Math.round(await page.evaluate(() => document.documentElement.scrollHeight / 2)));
  // In the middle, the cards of the bottom are let go and those around the
  // window are drawn.
  await page.waitForFunction(() => !document.querySelector('#grid .card[data-mpn="CHIP0599"]')
    && [...document.querySelectorAll('#grid .card .meta')].some((m) => { const r = m.getBoundingClientRect(); return r.top > 0 && r.top < innerHeight; }), null, { timeout: 10000 });
  const middle = await onPage(page);
  assert.ok(middle.length < COUNT / 3 && !middle.includes(mpnOf(0)), middle.join(' '));
  // The cards keep the library's order wherever the window is.
  assert.deepEqual(middle, [...middle].sort());
  await scrollTo(page, 0);
  await drawnInWindow(page, mpnOf(0));
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

test('a filter shows the matching cards and counts them, scrolled anywhere', async () => {
  const page = await openLarge();
  await drawnInWindow(page, mpnOf(COUNT - 1), true);
  // From the bottom of the page, a filter leaving a few rows brings them
  // into the window.
  await page.fill('#q', 'chip055');
  await page.waitForFunction(() => document.getElementById('shown').textContent === `10 of ${600} shown`);
  await drawnInWindow(page, 'CHIP0559');
  assert.deepEqual(await onPage(page), Array.from({ length: 10 }, (_, i) => mpnOf(550 + i)));
  // A filter leaving more than a screen: its last card is reached too.
  await page.selectOption('#f-vendor', 'Odd Parts');
  await page.fill('#q', '');
  await page.waitForFunction(() => document.getElementById('shown').textContent === `300 of ${600} shown`);
  await drawnInWindow(page, mpnOf(COUNT - 1), true);
  const odd = await onPage(page);
  assert.ok(odd.length < 300 && odd.every((m) => Number(m.slice(4)) % 2 === 1), odd.join(' '));
  await page.selectOption('#f-vendor', '');
  await page.waitForFunction(() => document.getElementById('shown').textContent === `${600} chips`);
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

test('the working chip and a deep link reach their cards far down the page', async () => {
  const far = mpnOf(COUNT - 10);
  const page = await openLarge(`?chip=${mpnOf(COUNT - 50)}`);
  // The deep link selects its card and scrolls it into the window.
  await page.waitForSelector(`#grid .card.selected[data-mpn="${mpnOf(COUNT - 50)}"]`, { timeout: 10000 });
  await drawnInWindow(page, mpnOf(COUNT - 50));
  // Back at the top, the working chip's card is on the page though far down
  // (an outside program finds it by its MPN), and the far cards around it
  // are not.
  await scrollTo(page, 0);
  await srv.heartbeat(far, 'downloading STEP');
  await page.waitForSelector(`.card.active[data-mpn="${far}"]`, { state: 'attached', timeout: 10000 });
  await scrollTo(page, 0);
  await page.waitForFunction((m) => !document.querySelector(`#grid .card[data-mpn="${m}"]`), mpnOf(COUNT / 2), { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok(await page.$(`[data-mpn="${far}"]`), 'the working card stays on the page');
  // The activity bar's MPN takes the window to it.
  await page.click('#activity .who');
  await drawnInWindow(page, far);
  await srv.clearActivity();
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});
