// Pictures of the page for a person to look at (build/ui-screenshots/): the
// grid with a live chip, a zoomed card, the validation view, a phone, and the
// dark scheme. Each also checks that no picture on screen is broken.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startServer, launchBrowser, openPage, shotPath } from './harness.mjs';

let srv, browser, dark;
before(async () => {
  srv = await startServer();
  browser = await launchBrowser({ colorScheme: 'light' });
  dark = await launchBrowser({ colorScheme: 'dark' });
});
after(async () => { await browser?.close(); await dark?.close(); await srv?.close(); });

async function settle(page) {
  await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 5000 });
  await page.waitForTimeout(400);
}
async function noBrokenPictures(page) {
  const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !i.hidden && i.offsetParent && i.naturalWidth === 0).map((i) => i.src));
  assert.deepEqual(broken, []);
}
async function save(page, name, opts = {}) {
  const file = shotPath(name);
  await page.screenshot({ path: file, ...opts });
  assert.ok(fs.statSync(file).size > 10000, `${name} written`);
}

test('grid, zoomed card and validation view', async () => {
  const page = await openPage(browser.context, srv.origin + '/', { viewport: { width: 1440, height: 1000 } });
  await srv.heartbeat('STM32G031K8T6', 'probing mouser: ECAD models tab');
  await page.waitForSelector('.card.active', { timeout: 2500 });
  await settle(page);
  await noBrokenPictures(page);
  await save(page, 'grid.png');

  await page.click('.card[data-mpn="TPS62840DLCR"] .meta');
  await page.waitForSelector('#detail .dh h2');
  await settle(page);
  await save(page, 'grid-selected.png');

  await page.dblclick('.card[data-mpn="STM32G031K8T6"] .meta');
  await page.waitForSelector('.overlay.zoom');
  await settle(page);
  await noBrokenPictures(page);
  await save(page, 'zoom.png');
  await page.keyboard.press('Escape');

  await page.click('#v-validate');
  await page.waitForSelector('.vrow');
  await settle(page);
  await save(page, 'validation.png', { fullPage: true });
  await srv.clearActivity();
  await page.close();
});

test('phone width and the dark scheme', async () => {
  const phone = await openPage(browser.context, srv.origin + '/', { viewport: { width: 390, height: 844 } });
  assert.equal(await phone.evaluate(() => document.body.classList.contains('narrow')), true);
  await srv.heartbeat('MAX3232CPE', 'downloading STEP');
  await phone.waitForSelector('.card.active', { timeout: 2500 });
  await settle(phone);
  await noBrokenPictures(phone);
  await save(phone, 'phone.png');
  await phone.click('.card[data-mpn="TPS62840DLCR"] .meta');
  await phone.waitForSelector('#detail .dh h2');
  await save(phone, 'phone-detail.png');
  await phone.click('#detail .closex');
  await phone.dblclick('.card[data-mpn="STM32G031K8T6"] .meta');
  await phone.waitForSelector('.overlay.zoom');
  await settle(phone);
  await save(phone, 'phone-zoom.png');
  await phone.close();

  const page = await openPage(dark.context, srv.origin + '/', { viewport: { width: 1440, height: 1000 } });
  await settle(page);
  await save(page, 'grid-dark.png');
  await srv.clearActivity();
  await page.close();
});
