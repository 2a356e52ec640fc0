// Behind the container's reverse proxy the page lives under /proxy/<port>/
// and every request it makes must stay under that prefix.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, recordRequests } from './harness.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });

for (const entry of ['/', '/index.html']) {
  test(`reached as /proxy/<port>${entry}, every request goes below the prefix`, async () => {
    const prefix = `/proxy/${srv.port}`;
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    const seen = recordRequests(page);
    await page.goto(srv.origin + prefix + entry);
    await page.waitForSelector('.card[data-mpn]');
    await srv.heartbeat('STM32G031K8T6', 'trying snapmagic');
    await page.waitForSelector('.card.active', { timeout: 2500 });
    await page.click('.card[data-mpn="STM32G031K8T6"] .meta');
    await page.waitForSelector('#detail .dh h2');
    await page.click('.card[data-mpn="STM32G031K8T6"] .acts button:nth-child(1)');
    await page.click('#v-validate');
    await page.waitForSelector('.vrow');
    await page.click('#v-sources');
    await page.waitForSelector('.concern');
    await srv.clearActivity();

    const paths = seen.map((r) => r.path);
    const outside = paths.filter((p) => !p.startsWith(prefix + '/'));
    assert.deepEqual(outside, []);
    for (const p of ['/api/library', '/api/activity', '/api/projects', '/api/chip/STM32G031K8T6', '/api/validate/STM32G031K8T6', '/api/validate', '/api/sources']) {
      assert.ok(paths.includes(prefix + p), `${prefix + p} was requested`);
    }
    assert.ok(paths.some((p) => p.startsWith(`${prefix}/thumb/STM32G031K8T6/`)), 'thumbnails too');
    const links = await page.$$eval('a[href]', (e) => e.map((a) => a.getAttribute('href')).filter((h) => h.startsWith('/')));
    assert.ok(links.length > 0 && links.every((h) => h.startsWith(prefix + '/')), links.join(' '));
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the bare prefix without a slash serves the page too', async () => {
  const page = await openPage(browser.context, `${srv.origin}/proxy/${srv.port}`);
  assert.equal(await page.$$eval('#grid .card', (e) => e.length), 6);
  await page.close();
});
