// Stage texts, MPNs, descriptions and file names come from outside (agents,
// vendor sites, file systems): the page must show them as text and never run
// them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage } from './harness.mjs';
import { HOSTILE_MPN, hostileChip, chipRecord, CHIP_DIRS } from './fixtures.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });

const STAGE = '<img src=x onerror="window.__pwned=\'stage\'"> navigating <b>mouser</b>';

test('a stage text holding markup is shown as text and runs nothing', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await srv.heartbeat('TPS62840DLCR', STAGE);
  await page.waitForSelector('.card[data-mpn="TPS62840DLCR"].active', { timeout: 2500 });
  assert.equal(await page.textContent('#activity .what'), '— ' + STAGE);
  assert.equal(await page.textContent('.card.active .live-line span:last-child'), STAGE);
  assert.equal(await page.getAttribute('#subj-pill', 'title'), STAGE);
  assert.equal(await page.$$eval('#activity img, #activity b, .live-line img', (e) => e.length), 0);
  // The zoom status line repeats it.
  await page.dblclick('.card[data-mpn="TPS62840DLCR"] .meta');
  await page.waitForFunction((s) => document.querySelector('.zstatus .st')?.textContent === `working — ${s}`, STAGE, { timeout: 3000 });
  await page.keyboard.press('Escape');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.jsErrors, []);
  // Stale, the same text lands in the idle line.
  await page.route('**/api/activity', (r) => r.fulfill({ json: { mpn: 'TPS62840DLCR', stage: STAGE, ts: 1, _age_seconds: 40, _received_at: 1, working: false } }));
  await page.waitForFunction(() => document.querySelector('#activity')?.classList.contains('idle'), null, { timeout: 2500 });
  assert.equal(await page.textContent('#activity .what'), `— idle · last: ${STAGE} · 40s ago`);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await srv.clearActivity();
  await page.close();
});

test('a chip whose fields hold markup renders as text everywhere', async () => {
  const hostile = chipRecord(hostileChip());
  const chips = [hostile, chipRecord(CHIP_DIRS[0])];
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.route('**/api/library', (r) => r.fulfill({ json: { chips, total_size: 1, fully_count: 1, stub_count: 1 } }));
  await page.route('**/api/chip/**', (r) => r.fulfill({ json: hostile }));
  const thumbs = [];
  page.on('request', (r) => { if (r.url().includes('/thumb/') || r.url().includes('/api/chip/')) thumbs.push(new URL(r.url()).pathname); });
  await page.goto(srv.origin + '/');
  await page.waitForSelector('.card[data-mpn]');
  const card = await page.$('.card');
  assert.equal(await card.getAttribute('data-mpn'), HOSTILE_MPN);
  assert.equal(await card.$eval('.card-head .mpn', (e) => e.textContent), HOSTILE_MPN);
  assert.equal(await card.$eval('.meta', (e) => e.textContent), '<b onmouseover="window.__pwned=2">Evil</b> · <svg onload="window.__pwned=3"> · 0.0 MB');
  assert.equal(await card.$eval('.desc', (e) => e.textContent), '<script>window.__pwned=4</script>plain words');
  assert.ok((await card.$eval('.badges', (e) => e.textContent)).includes('<i>$1</i>'));
  assert.equal(await card.$eval('[data-tile="symbol"] .err', (e) => e.textContent), '<img src=x onerror="window.__pwned=6">');

  // Detail panel, all three tabs, and the zoomed copy.
  await card.click({ position: { x: 200, y: 10 } });
  await page.waitForSelector('#detail .dh h2');
  assert.equal(await page.textContent('#detail .dh h2'), HOSTILE_MPN);
  await page.click('#detail [data-dtab="details"]');
  assert.ok((await page.textContent('#detail .kv')).includes('<script>window.__pwned=4</script>plain words'));
  await page.click('#detail [data-dtab="files"]');
  const href = await page.getAttribute('#detail .files a[href*=".pdf"]', 'href');
  assert.equal(href, `/asset/${encodeURIComponent(HOSTILE_MPN)}/${encodeURIComponent(HOSTILE_MPN + '.pdf')}`);
  await card.dblclick({ position: { x: 200, y: 10 } });
  await page.waitForSelector('.overlay.zoom');
  await page.waitForTimeout(300);

  // No element was made from the data, no handler ran, and every path part
  // that carried the MPN was percent-encoded.
  assert.equal(await page.$$eval('script', (e) => e.length), 1, 'only the page\'s own script');
  assert.equal(await page.$$eval('b[onmouseover], svg[onload], img[onerror], i', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  for (const p of thumbs.filter((x) => x.includes('%3Cimg'))) assert.ok(p.includes(encodeURIComponent(HOSTILE_MPN)), p);
  assert.ok(thumbs.some((p) => p.startsWith('/api/chip/' + encodeURIComponent(HOSTILE_MPN))));
  assert.deepEqual(errors, []);
  await page.close();
});
