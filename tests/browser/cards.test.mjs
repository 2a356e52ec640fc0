// The card grid as a user reads it: one card per chip, the meta line, the
// description and the badges with their exact words.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, badgeWords } from './harness.mjs';
import { CHIP_DIRS, chipRecord, librarySummary } from './fixtures.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });

test('the server reads the fixture library back as the fixtures describe it', async () => {
  const served = await (await fetch(`${srv.origin}/api/library`)).json();
  assert.deepEqual(served, librarySummary(CHIP_DIRS));
});

test('every chip gets a card with its MPN, and the header counts the library', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const mpns = await page.$$eval('#grid .card', (els) => els.map((e) => e.getAttribute('data-mpn')));
  assert.deepEqual(mpns, CHIP_DIRS.map((d) => d.mpn).sort());
  const counts = await page.textContent('#counts');
  const lib = librarySummary(CHIP_DIRS);
  const mb = Math.round(lib.total_size / (1024 * 1024));
  assert.match(counts, new RegExp(`6 cards\\s*1 full\\s*5 stubs\\s*${mb} MB`));
  assert.equal(await page.textContent('#subj-mpn'), '—');
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});

test('badges read as the engineer expects, in order', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const expected = {
    TPS62840DLCR: ['FULL', '✓ GOLDEN', '12k in stock', '$1.12', 'STEP', 'KiCad', 'Altium', 'Fusion', 'PDF', 'mfr · ti', 'Pin-1 ✓ NW · 2026-12-02'],
    STM32G031K8T6: ['STUB', '✓ GOLDEN+2v', 'NEW', '420 in stock', '$2.86', 'STEP', 'KiCad', 'Altium sym', 'Fusion', 'PDF ×2', 'mfr · st', 'Pin-1 ? · fp NW'],
    MAX3232CPE: ['STUB', '⚠ DIVERGENT', "EOL — DON'T USE", 'no stock', '$6.41', 'STEP', 'KiCad', 'Altium ?', 'Fusion ?', 'PDF', 'fallback · mouser', 'Pin-1 ⚠ chip SE / fp NW'],
    'ESP32-C3-MINI-1': ['STUB', '✗ FAIL', 'NRND — AVOID FOR NEW DESIGNS', '3.4k in stock', '$2.10', 'STEP', 'KiCad sym', 'Altium ?', 'Fusion ?', 'PDF', 'fallback · digikey'],
    BMP280: ['STUB', '— UNVAL', 'lifecycle ?', 'stock ?', '$?', 'STEP ?', 'KiCad ?', 'Altium ?', 'Fusion ?', 'PDF ?', 'src · ?'],
  };
  for (const [mpn, words] of Object.entries(expected)) {
    assert.deepEqual(await badgeWords(page, mpn), words, mpn);
  }
  // Tooltips carry what does not fit on the badge.
  const title = (mpn, word) => page.$eval(`.card[data-mpn="${mpn}"] .badges`, (b, w) => [...b.children].find((e) => e.textContent === w)?.title, word);
  assert.match(await title('STM32G031K8T6', '✓ GOLDEN+2v'), /snapmagic kicad, ultra librarian/);
  assert.equal(await title('TPS62840DLCR', '12k in stock'), 'Mouser stock: 12,480');
  assert.equal(await title('STM32G031K8T6', '420 in stock'), 'Mouser stock: 420 (low)');
  assert.match(await title('TPS62840DLCR', 'KiCad'), /from manufacturer · ti\.com/);
  assert.match(await title('TPS62840DLCR', 'Altium'), /from manufacturer · ultralibrarian\.com/);
  assert.match(await title('MAX3232CPE', 'STEP'), /from mouser-fallback/);
  assert.match(await title('MAX3232CPE', 'KiCad'), /from samacsys · mouser\.com/);
  assert.equal(await page.textContent('.card[data-mpn="MAX3232CPE"] .s3d'), 'mouser/cse');
  assert.equal(await page.textContent('.card[data-mpn="TPS62840DLCR"] .s3d'), 'mfr');
  await page.close();
});

test('meta line and description', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const meta = (mpn) => page.textContent(`.card[data-mpn="${mpn}"] .meta`);
  assert.equal(await meta('BMP280'), 'Bosch · ? · 0.0 MB');
  assert.equal(await meta('TPS62840DLCR'), 'Texas Instruments · VSON-8 · 3.1 MB');
  // The summary wins over the description; no description, no line.
  assert.equal(await page.textContent('.card[data-mpn="STM32G031K8T6"] .desc'), 'Arm Cortex-M0+ MCU, 64 KB Flash, 8 KB RAM, 64 MHz, 1.7–3.6 V');
  assert.equal(await page.$('.card[data-mpn="LM358DR"] .desc'), null);
  await page.close();
});

// Stock, lifecycle and price words for a table of distributor snapshots,
// served in place of the library.
test('stock, lifecycle and price thresholds', async () => {
  const cases = [
    [{ stock: 0, lifecycle: 'Active', unit_price: '$0.10' }, ['no stock', '$0.10'], null],
    [{ stock: 1, lifecycle: 'Obsolete' }, ['1 in stock', '$?'], "EOL — DON'T USE"],
    [{ stock: 999, lifecycle: 'Last Time Buy' }, ['999 in stock'], "EOL — DON'T USE"],
    [{ stock: 1000, lifecycle: 'Discontinued' }, ['1.0k in stock'], "EOL — DON'T USE"],
    [{ stock: 9999, lifecycle: 'Mature' }, ['10.0k in stock'], 'NRND — AVOID FOR NEW DESIGNS'],
    [{ stock: 10000, lifecycle: 'Phased Out' }, ['10k in stock'], 'NRND — AVOID FOR NEW DESIGNS'],
    [{ stock: 254300, lifecycle: 'New Release' }, ['254k in stock'], 'NEW'],
    [{ lifecycle: '' }, ['no stock'], 'lifecycle ?'],
    [{ stock: 5, lifecycle: 'Active', unit_price: 0.42 }, ['5 in stock', '0.42'], null],
    // The words enrich writes, worded by the server.
    [{ stock: 7, lifecycle: 'nrnd_or_eol' }, ['7 in stock'], 'NRND/EOL — AVOID'],
    [{ stock: 8, lifecycle: 'active' }, ['8 in stock'], null],
  ];
  const base = chipRecord(CHIP_DIRS.find((d) => d.mpn === 'BMP280'));
  const chips = cases.map(([mouser], i) => ({ ...base, mpn: `CASE${i}`, stock: { mouser } }));
  const page = await browser.context.newPage();
  await page.route('**/api/library', (route) => route.fulfill({ json: { chips, total_size: 0, fully_count: 0, stub_count: chips.length } }));
  await page.goto(srv.origin + '/');
  await page.waitForSelector('.card[data-mpn="CASE0"]');
  // The server's words arrive after the first cards, which are then drawn again.
  await page.waitForFunction(() => [...document.querySelectorAll('.card[data-mpn="CASE9"] *')].some((e) => e.textContent === 'NRND/EOL — AVOID'), null, { timeout: 5000 });
  for (const [i, [, words, lifecycle]] of cases.entries()) {
    const got = await badgeWords(page, `CASE${i}`);
    for (const w of words) assert.ok(got.includes(w), `case ${i}: ${w} in ${got.join(' | ')}`);
    const life = got.filter((w) => /EOL|NRND|^NEW$|lifecycle/.test(w));
    assert.deepEqual(life, lifecycle ? [lifecycle] : [], `case ${i} lifecycle`);
  }
  await page.close();
});

// The library is read in a worker the page's loader starts; where none can
// start, the page reads it itself.
test('without workers the page reads the library on its own thread', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.addInitScript(() => { window.Worker = class { constructor() { throw new Error('no workers here'); } }; });
  await page.goto(srv.origin + '/');
  await page.waitForSelector('#grid .card[data-mpn="BMP280"] .meta');
  assert.deepEqual(await page.$$eval('#grid .card', (els) => els.map((e) => e.dataset.mpn)), CHIP_DIRS.map((d) => d.mpn).sort());
  assert.match(await page.textContent('#counts'), /6 cards/);
  assert.deepEqual(errors, []);
  await page.close();
});
