// The other views and dialogs: validation report, sourcing guide, vendor
// logins and the tool map.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openPage, nextRequest, recordRequests, REPO } from './harness.mjs';
import { CREDENTIALS } from './fixtures.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await srv?.close(); });

test('the validation view summarises, ticks every required item and polls while open', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const seen = recordRequests(page);
  await page.click('#v-validate');
  await page.waitForSelector('.vrow');
  assert.equal(await page.isHidden('#grid-view'), true);
  assert.equal(await page.textContent('.vsum .big'), '3 / 6 fully complete');
  assert.equal(await page.textContent('.vsum .state'), '3 INCOMPLETE');
  const esp = '.vrow[data-mpn-row="ESP32-C3-MINI-1"]';
  assert.deepEqual(await page.$$eval(`${esp} .tick`, (e) => e.map((t) => `${t.dataset.key}=${t.querySelector('b').textContent}`)),
    ['datasheet_pdf=✓', 'step_3d=✓', 'kicad_symbol=✓', 'kicad_footprint=✗', 'thumb_symbol=✓', 'thumb_footprint=✗', 'thumb_3d=✓']);
  assert.equal(await page.textContent(`${esp} .cons`), 'consensus: not cross-checked yet');
  const stm = '.vrow[data-mpn-row="STM32G031K8T6"]';
  assert.match(await page.textContent(`${stm} .cons`), /consensus golden_with_variants · 5 agree \/ 1 disagree of 6 axes/);
  assert.match(await page.textContent(`${stm} .cons`), /compared: kicad, snapmagic, pinmine · missing: altium/);
  const pin = `${stm} .vs:first-child`;
  assert.equal(await page.textContent(`${pin} .l`), 'pinmine STMicroelectronics (st.com)');
  assert.match(await page.textContent(`${pin} .tk`), /swapped in from mfr-st/);
  assert.equal(await page.getAttribute(`${pin} .tk a`, 'href'), 'https://www.st.com/resource/en/cad/stm32g031k8-step.zip');
  assert.deepEqual(await page.$$eval(`${pin} .fl a`, (e) => e.map((a) => a.getAttribute('href'))),
    ['/asset/STM32G031K8T6/STM32G031K8T6.pdf', '/asset/STM32G031K8T6/STM32G031K8T6.step']);
  assert.match(await page.textContent('.vrow[data-mpn-row="LM358DR"] .vs .nt'), /pinmine could not extract \(status: needs_better_pdf\)/);

  await page.waitForTimeout(3300);
  const polls = seen.filter((r) => r.path === '/api/validate');
  assert.ok(polls.length >= 2, `polled ${polls.length} times`);
  assert.ok(polls.every((r) => /^\?v=\d+$/.test(r.search)));
  // Clicking it again goes back to the cards and stops the polling.
  await page.click('#v-validate');
  assert.equal(await page.isVisible('#grid-view'), true);
  // A chip's name in the report leads to its card.
  await page.click('#v-validate');
  await page.click('.vrow[data-mpn-row="MAX3232CPE"] .vj');
  assert.equal(await page.isVisible('#grid-view'), true);
  await page.waitForFunction(() => document.querySelector('#detail .dh h2')?.textContent === 'MAX3232CPE');
  const n = seen.filter((r) => r.path === '/api/validate').length;
  await page.waitForTimeout(3300);
  assert.equal(seen.filter((r) => r.path === '/api/validate').length, n);
  await page.close();
});

test('with an active project the report is its chips, and all green when complete', async () => {
  const s2 = await startServer({ activeProject: 'power' });
  try {
    const page = await openPage(browser.context, s2.origin + '/');
    await page.click('#v-validate');
    await page.waitForSelector('.vrow');
    assert.equal(await page.textContent('.vsum .big'), '2 / 2 fully complete');
    assert.equal(await page.textContent('.vsum .state'), 'ALL GREEN ✓');
    assert.equal(await page.textContent('.vsum .proj'), 'project power');
    await page.close();
  } finally { await s2.close(); }
});

test('the sources view renders the guide with a badge per tier', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const req = nextRequest(page, 'GET', '/api/sources');
  await page.click('#v-sources');
  assert.match((await req).search, /^\?v=\d+$/);
  await page.waitForSelector('.concern');
  assert.deepEqual(await page.$$eval('.concern h2', (e) => e.map((x) => x.textContent)),
    ['1 · Identity & metadata', '2 · Datasheet (PDF)', '3 · CAD bundle (STEP + symbol + footprint)']);
  const third = '.concern:nth-child(3)';
  assert.match(await page.textContent(`${third} .rule`), /^MANUFACTURER-FIRST, always\./);
  assert.deepEqual(await page.$$eval(`${third} li .b`, (e) => e.map((x) => x.textContent)),
    ['Manufacturer', 'Aggregator skill', 'Aggregator skill', 'Aggregator skill', 'Aggregator skill', 'Aggregator skill', 'Last resort']);
  assert.ok((await page.textContent(third)).includes('ruvo-partwell cse <MPN> --mfr <name>'));
  await page.click('#v-sources');
  assert.equal(await page.isVisible('#grid-view'), true);
  await page.close();
});

test('the logins dialog never shows a clear password', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  const bodies = [];
  page.on('response', async (r) => { if (r.url().includes('/api/credentials')) bodies.push(await r.text().catch(() => '')); });
  await page.click('#t-creds');
  await page.waitForSelector('.creds tr[data-host]');
  assert.deepEqual(await page.$$eval('.creds tr[data-host]', (e) => e.map((r) => [...r.cells].slice(0, 3).map((c) => c.textContent))),
    [['componentsearchengine.com', 'hw.eng@example.com', '••••••••'], ['snapeda', 'hweng', '••••••••']]);
  await page.click('.creds tr[data-host="componentsearchengine.com"] .pw');
  assert.equal(await page.textContent('.creds tr[data-host="componentsearchengine.com"] .pw'), 'S…!');
  await page.click('.creds tr[data-host="snapeda"] .pw');
  assert.equal(await page.textContent('.creds tr[data-host="snapeda"] .pw'), '***');
  await page.click('.creds tr[data-host="snapeda"] .pw');
  assert.equal(await page.textContent('.creds tr[data-host="snapeda"] .pw'), '••••••••');
  const html = await page.content();
  for (const c of CREDENTIALS) assert.ok(!html.includes(c.password) || c.password.length < 3, `${c.host}'s password is not in the page`);
  assert.ok(!html.includes('Sup3r-Secret!'));
  assert.ok(bodies.every((b) => !b.includes('Sup3r-Secret!')));
  // The form: prefilled host, all three required.
  assert.equal(await page.inputValue('.form input[name="host"]'), '*.componentsearchengine.com');
  assert.equal(await page.getAttribute('.form input[name="password"]', 'type'), 'password');
  await page.click('.form button[type="submit"]');
  assert.equal(await page.textContent('.formerr'), 'host, username, password all required');
  await page.fill('.form input[name="username"]', 'me@example.com');
  await page.fill('.form input[name="password"]', 'hunter22');
  const req = nextRequest(page, 'POST', '/api/credentials');
  await page.click('.form button[type="submit"]');
  assert.deepEqual((await req).body, { host: '*.componentsearchengine.com', username: 'me@example.com', password: 'hunter22' });
  await page.waitForSelector('.creds tr[data-host="*.componentsearchengine.com"]');
  assert.equal(await page.inputValue('.form input[name="password"]'), '', 'the typed password is cleared');
  assert.ok(!(await page.textContent('.creds')).includes('hunter22'));
  // Deleting takes a second click; the host is percent-encoded in the path.
  const row = '.creds tr[data-host="*.componentsearchengine.com"]';
  await page.click(`${row} .del`);
  assert.match(await page.textContent(`${row} .del`), /delete\?/);
  const del = nextRequest(page, 'DELETE', /^\/api\/credentials\//);
  await page.click(`${row} .del`);
  assert.equal((await del).path, `/api/credentials/${encodeURIComponent('*.componentsearchengine.com')}`);
  await page.waitForSelector(row, { state: 'detached' });
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.overlay'), null);
  await page.close();
});

test('the tool map opens in a frame, and the page itself is static', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click('#t-map');
  await page.waitForSelector('.overlay.toolmap iframe');
  assert.equal(await page.getAttribute('.overlay.toolmap iframe', 'src'), '/tool-map');
  assert.equal(await page.getAttribute('.overlay.toolmap .body a', 'href'), '/tool-map');
  const frame = await (await page.$('.overlay.toolmap iframe')).contentFrame();
  await frame.waitForSelector('.tier');
  assert.ok(frame.url().endsWith('/tool-map'), frame.url());
  assert.equal((await frame.$$('.tier')).length, 5);
  await page.close();

  const html = fs.readFileSync(path.join(REPO, 'ui', 'tool-map.html'), 'utf8');
  assert.ok(!/<script\b/i.test(html) && !/\son[a-z]+=/i.test(html), 'no script at all');
  for (const tool of ['ruvo-partwell', 'ruvo-desktop', 'ruvo-pinmine', 'ruvo-tally', 'ruvo-parts-search', 'ruvo-symbol', 'ruvo-footprint',
    'ruvo-glyphcast', 'ruvo-sfconvert', 'ruvo-lbr', 'ruvo-step', 'ruvo-cli', 'ruvo-vscode', 'ruvo-partloom', 'PDF viewer', 'curl', 'unzip', 'poppler']) {
    assert.ok(html.includes(`<h3>${tool}`), `a node for ${tool}`);
  }
});

test('the dashboard page is its document, script and style sheet, all served from here', async () => {
  const read = (name) => fs.readFileSync(path.join(REPO, 'ui', name), 'utf8');
  const html = read('index.html');
  assert.match(html, /<link rel="stylesheet" href="styles\.css">/);
  assert.match(html, /import\(new URL\('app\.js', document\.baseURI\)\.href\)/);
  assert.match(html, /<link rel="icon" href="data:image\/svg\+xml,/);
  for (const name of ['index.html', 'app.js', 'library-feed.js', 'styles.css']) {
    const text = read(name);
    assert.ok(!/\.innerHTML\s*=|insertAdjacentHTML|outerHTML\s*=|document\.write/.test(text), `${name}: nothing is parsed as HTML`);
    assert.ok(!/(?:src|href)="(?:https?:)?\/\/|\bimport\b[^;\n]*['"](?:https?:)?\/\//i.test(text), `${name}: nothing loaded from elsewhere`);
  }
  // The server answers each of them under the page's own folder.
  for (const [name, type] of [['app.js', 'text/javascript'], ['library-feed.js', 'text/javascript'], ['styles.css', 'text/css']]) {
    const res = await fetch(`${srv.origin}/proxy/${srv.port}/${name}`);
    assert.equal(res.status, 200, name);
    assert.match(res.headers.get('content-type'), new RegExp(`^${type}`), name);
    assert.equal(await res.text(), read(name), name);
  }
});

test('every module of the page is served beside it and keeps to the same rules', async () => {
  const ui = path.join(REPO, 'ui');
  const modules = fs.readdirSync(path.join(ui, 'page')).filter((n) => n.endsWith('.js')).map((n) => `page/${n}`);
  assert.ok(modules.length > 5, 'the page is split into modules');
  for (const name of ['app.js', ...modules]) {
    const text = fs.readFileSync(path.join(ui, name), 'utf8');
    assert.ok(!/\.innerHTML\s*=|insertAdjacentHTML|outerHTML\s*=|document\.write/.test(text), `${name}: nothing is parsed as HTML`);
    // Imports by relative address only, so they load under /proxy/<port>/ too.
    for (const [, from] of text.matchAll(/^import [^;]* from '([^']+)';$/gm)) {
      assert.match(from, /^\.\.?\//, `${name} imports ${from}`);
      assert.ok(fs.existsSync(path.join(ui, path.dirname(name), from)), `${name} imports ${from}, which exists`);
    }
    const res = await fetch(`${srv.origin}/proxy/${srv.port}/${name}`);
    assert.equal(res.status, 200, name);
    assert.match(res.headers.get('content-type'), /^text\/javascript/, name);
    assert.equal(await res.text(), text, name);
  }
});
