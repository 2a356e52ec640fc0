// Measures the dashboard page over a large library the way a user meets it:
// the real server (`ruvo-partwell serve`) on a hard-link copy of the library
// (so the library itself is never changed) and Debian's Chromium at
// 1400×900, driven through playwright-core from the browser tests' packages.
//
//   node bench/page_benchmark.mjs --library DIR --program PATH
//        [--chromium PATH] [--idle-seconds N] [--polls N] [--scratch DIR]
//        [--page DIR] [--goals thousand|ten-thousand]
//
// --page serves the page's files (index.html and what sits beside and below it) from
// DIR instead of the program, to weigh another version of the page against
// the same server.
//
// Figures, each printed against its goal:
// - first screen: navigation start until the first card is drawn (its meta
//   line is there) and laid out inside the window;
// - all reachable: navigation start until the last chip's card shows after
//   jumping to the bottom of the page (the benchmark jumps as soon as the
//   first screen is there, and keeps jumping while the page grows);
// - idle busy: main-thread task time over N seconds with both polls running
//   and nothing changing (Chrome's own TaskDuration metric);
// - one chip changed: main-thread task time of the window that holds the
//   library poll which brings one changed chip, minus the same window with no
//   change (a median over several polls);
// - keystroke: a key pressed in the search box until the next frame is
//   painted (the browser's own Event Timing: the key's events from their
//   time stamp to the paint after their handlers; under 16 ms it reports
//   nothing and 16 is counted), for each key of a short query and its
//   erasure (the goal is the typical key, the median; the worst, the first
//   key after the page has been idle, is to be read against the plain
//   page's worst); and, for each key, the time until the grid shows the
//   matching count and the main thread is free again (a timer after that frame;
//   pictures arriving for newly shown cards are decoded before it runs);
// - JS heap and DOM nodes once the page has settled;
// - the same keys on a plain page in the same browser: the same chips as
//   cards of text and empty boxes in the same grid, filtered by the same rule
//   with nothing but `hidden`: about the least a page showing these chips
//   can pay for a key on this machine, so it tells the page's own cost from
//   the browser's (a first key after a few seconds of idle is slow on the
//   plain page too).
// Speed here depends on the machine and its load: compare runs made on the
// same machine at the same time.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const REPO = path.resolve(HERE, '..');

// The goals at a thousand chips, and (--goals ten-thousand) at ten thousand.
const GOAL_SETS = {
  thousand: { first_screen_ms: 1000, idle_busy_percent: 5, one_chip_poll_ms: 20, keystroke_ms: 50 },
  'ten-thousand': { first_screen_ms: 1500, idle_busy_percent: 5, one_chip_poll_ms: 20, keystroke_ms: 60, heap_mb: 60 },
};
let GOALS = GOAL_SETS.thousand;

function parseArgs(argv) {
  const o = { chromium: '/usr/bin/chromium', idleSeconds: 12, polls: 5, scratch: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i], v = argv[i + 1];
    if (a === '--library') { o.library = path.resolve(v); i++; }
    else if (a === '--program') { o.program = path.resolve(v); i++; }
    else if (a === '--chromium') { o.chromium = v; i++; }
    else if (a === '--idle-seconds') { o.idleSeconds = Number(v); i++; }
    else if (a === '--polls') { o.polls = Number(v); i++; }
    else if (a === '--scratch') { o.scratch = path.resolve(v); i++; }
    else if (a === '--page') { o.page = path.resolve(v); i++; }
    else if (a === '--goals' && GOAL_SETS[v]) { GOALS = GOAL_SETS[v]; i++; }
    else throw new Error(`unknown argument ${a}`);
  }
  if (!o.library || !o.program) throw new Error('usage: page_benchmark.mjs --library DIR --program PATH [--chromium PATH] [--idle-seconds N] [--polls N] [--scratch DIR]');
  return o;
}

async function loadPlaywright() {
  const entry = path.join(REPO, 'tests', 'browser', 'node_modules', 'playwright-core', 'index.mjs');
  if (!fs.existsSync(entry)) throw new Error(`${entry} is missing: run PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/browser`);
  return import(pathToFileURL(entry).href);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN; };

async function startServer(opts, scratch) {
  const dirs = { library: path.join(scratch, 'library'), home: path.join(scratch, 'home'), tmp: path.join(scratch, 'tmp'), run: path.join(scratch, 'run'), bin: path.join(scratch, 'bin') };
  for (const d of ['home', 'tmp', 'run', 'bin']) fs.mkdirSync(dirs[d], { recursive: true });
  // Hard links: the server replaces files by rename, so the original keeps its contents.
  execFileSync('cp', ['-al', opts.library, dirs.library]);
  const port = await freePort();
  const env = {
    HOME: dirs.home, XDG_CACHE_HOME: path.join(dirs.home, '.cache'), PARTWELL_LIB: dirs.library, TMPDIR: dirs.tmp, PARTWELL_RUNTIME_DIR: dirs.run,
    PARTWELL_DASHBOARD_PORT: String(port), PATH: `${dirs.bin}:/usr/local/bin:/usr/bin:/bin`, LANG: 'C.UTF-8',
  };
  const child = spawn(opts.program, ['serve', '--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const deadline = Date.now() + 15000;
  while (!output.includes('viewer listening on')) {
    if (child.exitCode !== null) throw new Error(`serve ended:\n${output}`);
    if (Date.now() > deadline) throw new Error(`serve did not start:\n${output}`);
    await sleep(20);
  }
  return { origin: `http://127.0.0.1:${port}`, library: dirs.library, child };
}

// The library's first answer. On a loaded machine, while the server is on
// its first read of a large library (tens of seconds at 10,000 chips), the
// fetch of it was once cut off; it is asked again, and said so, rather than
// losing the whole run.
async function firstAnswer(origin) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await (await fetch(`${origin}/api/library`)).json();
    } catch (e) {
      if (attempt === 3) throw e;
      console.log(`the first /api/library answer failed (${e.cause?.message || e.message}); asking again`);
    }
  }
}

// Polls the library with the tag of the last answer until two answers in a
// row are 304 and quick; the milliseconds that took, or null after 20 s.
async function untilAtRest(origin) {
  const start = Date.now();
  let tag = null, quiet = 0;
  while (Date.now() - start < 20000) {
    const t = Date.now();
    const res = await fetch(`${origin}/api/library`, { headers: tag ? { 'If-None-Match': tag } : {} });
    await res.arrayBuffer();
    const ms = Date.now() - t;
    if (res.status === 304 && ms < 50) { if (++quiet === 2) return Date.now() - start; } else quiet = 0;
    tag = res.headers.get('ETag') || tag;
    await sleep(250);
  }
  return null;
}

// Main-thread task time so far, in milliseconds, and the heap and node counts.
async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  const m = Object.fromEntries(list.map((x) => [x.name, x.value]));
  return { taskMs: m.TaskDuration * 1000, heap: m.JSHeapUsedSize, nodes: m.Nodes };
}

// Set before the page's own script runs: notes when the first card is
// inside the window, and can chase the last card to the bottom of the page.
function pageProbe() {
  window.__bench = { firstScreen: null, reachable: null, chase: null };
  const firstCard = () => {
    const c = document.querySelector('#grid .card[data-mpn]');
    if (!c || !c.querySelector('.meta')) return false;
    const r = c.getBoundingClientRect();
    return r.height > 0 && r.bottom > 0 && r.top < innerHeight;
  };
  const tick = () => {
    const b = window.__bench;
    if (b.firstScreen === null && firstCard()) b.firstScreen = performance.now();
    if (b.chase && b.reachable === null) {
      window.scrollTo(0, document.documentElement.scrollHeight);
      const last = document.querySelector(`#grid .card[data-mpn="${CSS.escape(b.chase)}"]`);
      if (last) {
        const r = last.getBoundingClientRect();
        if (r.height > 0 && r.top < innerHeight && r.bottom > 0 && last.querySelector('.meta')) b.reachable = performance.now();
      }
    }
    if (b.firstScreen === null || (b.chase && b.reachable === null) || !b.chase) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// Resolves with the next /api/library response of the page.
const nextLibraryResponse = (page, timeout = 15000) =>
  page.waitForResponse((r) => new URL(r.url()).pathname.endsWith('/api/library'), { timeout });

async function onePollWindow(page, cdp, change) {
  await nextLibraryResponse(page);
  await sleep(400);
  const a = await metrics(cdp);
  const t0 = Date.now();
  if (change) change();
  await nextLibraryResponse(page);
  await sleep(1500);
  const b = await metrics(cdp);
  return { taskMs: b.taskMs - a.taskMs, wallMs: Date.now() - t0 };
}

// What a search matches in a chip: the page's own rule (MPN, vendor and
// package, case-insensitive).
const searchKey = (c) => `${c.mpn} ${c.vendor ?? ''} ${c.package ?? ''}`.toLowerCase();

async function keystrokes(page, chips) {
  // What the grid must show for each query.
  const expectCount = (q) => chips.filter((c) => searchKey(c).includes(q.toLowerCase())).length;
  await page.click('#q');
  const query = 'tps6';
  const steps = [];
  for (let i = 1; i <= query.length; i++) steps.push({ key: query[i - 1], q: query.slice(0, i) });
  for (let i = query.length - 1; i >= 0; i--) steps.push({ key: 'Backspace', q: query.slice(0, i) });
  await page.evaluate(() => {
    window.__events = [];
    new PerformanceObserver((list) => { window.__events.push(...list.getEntries()); })
      .observe({ type: 'event', durationThreshold: 16, buffered: false });
  });
  const paint = [], free = [];
  for (const s of steps) {
    const want = s.q ? `${expectCount(s.q)} of ${chips.length} shown` : `${chips.length} chips`;
    await page.evaluate((w) => {
      window.__key = { t0: null, ms: null };
      const onKey = (e) => {
        window.__key.t0 = e.timeStamp;
        const check = () => {
          if (document.getElementById('shown').textContent === w) setTimeout(() => { window.__key.ms = performance.now() - window.__key.t0; }, 0);
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      };
      document.addEventListener('keydown', onKey, { capture: true, once: true });
    }, want);
    await page.keyboard.press(s.key);
    await page.waitForFunction(() => window.__key.ms !== null, null, { timeout: 10000 });
    await sleep(500);
    free.push(await page.evaluate(() => window.__key.ms));
    // The key's events are those that began with it (keydown) or after.
    paint.push(await page.evaluate(() => {
      const mine = window.__events.filter((e) => e.startTime >= window.__key.t0 - 1 && ['keydown', 'keypress', 'beforeinput', 'input', 'keyup'].includes(e.name));
      window.__events = [];
      return Math.max(16, ...mine.map((e) => e.duration));
    }));
  }
  return { paint, free };
}

// The plain page: what any page showing these chips must at least draw and
// lay out when a key changes the grid. The same search box and count line
// as the dashboard, so the same keystroke probe drives both.
function plainPage(chips) {
  const esc = (v) => String(v ?? '').replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  const cards = chips.map((c) => `<div class="card" data-key="${esc(searchKey(c))}">`
    + `<h3>${esc(c.mpn)}</h3><p>${esc(c.vendor)} · ${esc(c.package)}</p>`
    + '<p><span>datasheet</span><span>3D model</span><span>symbol</span><span>footprint</span></p>'
    + '<div class="pics"><i></i><i></i><i></i></div></div>').join('');
  return `<!doctype html><meta charset="utf-8"><style>
body { margin: 0; font: 13px system-ui, sans-serif; background: #f4f6f8; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(372px, 1fr)); gap: 12px; padding: 14px; align-items: start; }
.card { background: #fff; border: 1px solid #dde; border-radius: 9px; padding: 10px 11px; content-visibility: auto; contain-intrinsic-size: auto 250px; }
.card[hidden] { display: none; }
span { display: inline-block; border: 1px solid #ccd; border-radius: 4px; padding: 1px 6px; margin: 0 4px 4px 0; font-size: 11px; }
.pics { display: grid; grid-template-columns: 1.1fr 1.1fr 1.7fr; gap: 6px; height: 96px; }
.pics i { background: #eef1f5; border: 1px solid #dde; }
</style><header><input id="q"> <span id="shown">${chips.length} chips</span></header><main class="cards">${cards}</main>
<script>
const cards = [...document.querySelectorAll('.card')];
document.getElementById('q').addEventListener('input', (e) => {
  const q = e.target.value.toLowerCase();
  let n = 0;
  for (const c of cards) { const on = c.dataset.key.includes(q); c.hidden = !on; if (on) n++; }
  document.getElementById('shown').textContent = q ? \`\${n} of ${chips.length} shown\` : '${chips.length} chips';
});
</script>`;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const { chromium } = await loadPlaywright();
  const scratchRoot = opts.scratch || path.join(REPO, 'build');
  fs.mkdirSync(scratchRoot, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(scratchRoot, 'page-bench-'));
  let server = null, browser = null;
  try {
    server = await startServer(opts, scratch);
    // The first inventory backfills provenance; that is the server's cost, not the page's.
    let t = Date.now();
    const doc = await firstAnswer(server.origin);
    const firstInventoryMs = Date.now() - t;
    t = Date.now();
    const body = await (await fetch(`${server.origin}/api/library`)).text();
    const inventoryMs = Date.now() - t;
    const chips = doc.chips;
    console.log(`library: ${chips.length} chips, /api/library ${(body.length / 1e6).toFixed(2)} MB, first answer ${firstInventoryMs} ms, then ${inventoryMs} ms`);
    // The copy and the first answer's provenance backfill wrote every chip
    // folder just now, and the server reads a folder again on each request
    // until its files have been still for a moment. A user opens the page on
    // a library at rest: wait until the answer stops changing.
    const settledMs = await untilAtRest(server.origin);
    console.log(`library at rest after ${settledMs === null ? 'no' : settledMs} ms more`);
    console.log(`machine: ${os.cpus().length} cores, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);

    browser = await chromium.launch({
      executablePath: opts.chromium, headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run', '--disable-component-update', '--disable-sync', '--disable-quic'],
    });
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const cdp = await context.newCDPSession(page);
    // Thread time where Chrome offers it: on a shared machine wall time also
    // counts the waits for other processes.
    let clock = 'main-thread CPU time';
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' })
      .catch(() => { clock = 'main-thread task wall time'; return cdp.send('Performance.enable'); });
    await page.addInitScript(pageProbe);
    if (opts.page) {
      const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };
      const pageFile = (url) => url.origin === server.origin && /^\/(?:[\w-]+\/)*(?:[\w-]+\.(?:html|js|css))?$/.test(url.pathname);
      await page.route(pageFile, (route) => {
        let name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
        const file = path.join(opts.page, name);
        if (!types[path.extname(name)] || !fs.existsSync(file)) return route.continue();
        return route.fulfill({ status: 200, contentType: types[path.extname(name)], body: fs.readFileSync(file) });
      });
      console.log(`page files from ${opts.page}`);
    }

    // Library answers as they arrive (the page's worker fetches them too).
    let libraryBytes = 0, libraryPolls = 0, notModified = 0;
    page.on('response', (resp) => {
      if (!new URL(resp.url()).pathname.endsWith('/api/library')) return;
      libraryPolls++;
      if (resp.status() === 304) notModified++;
      else resp.body().then((b) => { libraryBytes += b.length; }, () => {});
    });

    await page.goto(server.origin + '/', { waitUntil: 'commit', timeout: 120000 });
    await page.waitForFunction(() => window.__bench.firstScreen !== null, null, { timeout: 300000, polling: 100 });
    const lastMpn = chips[chips.length - 1].mpn;
    await page.evaluate((m) => { window.__bench.chase = m; }, lastMpn);
    await page.waitForFunction(() => window.__bench.reachable !== null, null, { timeout: 300000, polling: 100 });
    const { firstScreen, reachable } = await page.evaluate(() => window.__bench);

    // Settle: back to the top, images loaded, nothing pending.
    await page.evaluate(() => window.scrollTo(0, 0));
    await sleep(8000);

    libraryBytes = 0; libraryPolls = 0; notModified = 0;
    const a = await metrics(cdp);
    await sleep(opts.idleSeconds * 1000);
    const b = await metrics(cdp);
    const idleBusy = (100 * (b.taskMs - a.taskMs)) / (opts.idleSeconds * 1000);
    const idlePolls = { polls: libraryPolls, notModified, bytes: libraryBytes };

    // One chip on the first screen changes between two polls: a new file in
    // its folder changes its size and file list.
    const shown = await page.$$eval('#grid .card[data-mpn]', (els) => els.slice(0, 6).map((e) => e.dataset.mpn));
    const changes = [], quiet = [];
    for (let i = 0; i < opts.polls; i++) {
      quiet.push(await onePollWindow(page, cdp, null));
      const mpn = shown[i % shown.length];
      const file = path.join(server.library, mpn, `bench-change-${i}.txt`);
      changes.push(await onePollWindow(page, cdp, () => fs.writeFileSync(file, 'x'.repeat(1000 + i))));
    }
    const quietRate = median(quiet.map((q) => q.taskMs / q.wallMs));
    const pollCost = median(changes.map((c) => c.taskMs - quietRate * c.wallMs));

    const keys = await keystrokes(page, chips);
    await page.fill('#q', '');
    await sleep(1000);
    const settled = await metrics(cdp);

    // The detail panel and the zoomed card, from a click.
    const target = shown[1];
    t = Date.now();
    await page.click(`#grid .card[data-mpn="${target}"] .meta`);
    await page.waitForFunction((m) => document.querySelector('#detail .dh h2')?.textContent === m && !document.querySelector('#detail .loadmsg'), target, { timeout: 30000, polling: 'raf' });
    const detailMs = Date.now() - t;
    t = Date.now();
    await page.dblclick(`#grid .card[data-mpn="${target}"] .meta`);
    await page.waitForSelector('.overlay.zoom .card .badges', { timeout: 30000 });
    const zoomMs = Date.now() - t;

    // The plain page, given the same settling time before its keys.
    const plain = await context.newPage();
    await plain.setContent(plainPage(chips));
    await sleep(8000);
    const floor = await keystrokes(plain, chips);
    await plain.close();

    let missed = false;
    const row = (name, value, unit, goal) => {
      const v = typeof value === 'number' ? value.toFixed(unit === '%' ? 1 : 0) : String(value);
      if (goal !== undefined && !(value <= goal)) missed = true;
      const g = goal === undefined ? '' : `  goal ≤ ${goal} ${unit}  ${value <= goal ? 'met' : 'MISSED'}`;
      console.log(`${name.padEnd(34)} ${v.padStart(9)} ${unit}${g}`);
    };
    console.log(`\nbusy and poll cost are ${clock} (Chrome's TaskDuration)`);
    row('first screen of cards', firstScreen, 'ms', GOALS.first_screen_ms);
    row('all cards reachable by scrolling', reachable, 'ms');
    row(`idle main-thread busy (${opts.idleSeconds} s)`, idleBusy, '%', GOALS.idle_busy_percent);
    console.log(`${'  library polls while idle'.padEnd(34)} ${String(idlePolls.polls).padStart(9)}    (${idlePolls.notModified} answered 304, ${(idlePolls.bytes / 1e6).toFixed(2)} MB of bodies)`);
    row('poll with one chip changed', pollCost, 'ms', GOALS.one_chip_poll_ms);
    row('filter keystroke to paint (median)', median(keys.paint), 'ms', GOALS.keystroke_ms);
    row('filter keystroke to paint (worst)', Math.max(...keys.paint), 'ms');
    console.log(`${'  each key of "tps6" and back'.padEnd(34)} ${keys.paint.map((k) => k.toFixed(0)).join(' ')}`);
    row('keystroke until the thread is free', median(keys.free), 'ms');
    console.log(`${'  each key'.padEnd(34)} ${keys.free.map((k) => k.toFixed(0)).join(' ')}`);
    row('plain page: keystroke (median)', median(floor.paint), 'ms');
    row('plain page: keystroke (worst)', Math.max(...floor.paint), 'ms');
    console.log(`${'  each key'.padEnd(34)} ${floor.paint.map((k) => k.toFixed(0)).join(' ')}`);
    row('detail panel open', detailMs, 'ms');
    row('zoomed card open', zoomMs, 'ms');
    row('JS heap used', settled.heap / 1e6, 'MB', GOALS.heap_mb);
    row('DOM nodes', settled.nodes, '');
    if (errors.length) console.log(`page errors: ${errors.join(' | ')}`);
    if (missed || errors.length) process.exitCode = 1;
  } finally {
    await browser?.close().catch(() => {});
    if (server && server.child.exitCode === null) {
      const ended = new Promise((r) => server.child.once('exit', r));
      server.child.kill('SIGTERM');
      await ended;
    }
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e.stack || String(e)); process.exit(1); });
