// What every browser test needs: the real dashboard server (`ruvo-partwell
// serve`) on a free port over a library written from the fixtures, and
// Debian's Chromium driven through playwright-core (no browser is ever
// downloaded).
//
// Each server gets a sandbox of its own under the build folder: the library,
// a HOME holding the project store and the credential vault, and a folder of
// stand-ins for the outside programs the server starts (the editor's reveal,
// the outline and symbol renderers). It is removed when the server closes.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHIP_DIRS, CREDENTIALS, PROJECTS } from './fixtures.mjs';
import { writeLibrary } from './library-writer.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, '../..');
const BUILD = process.env.PARTWELL_BUILD_DIR || path.join(REPO, 'build');
export const SHOTS = path.join(BUILD, 'ui-screenshots');
const BINARY = process.env.PARTWELL_BINARY || path.join(BUILD, 'ruvo-partwell');

export const CHROMIUM = process.env.PARTWELL_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run',
  '--disable-component-update', '--disable-sync', '--disable-quic',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function writeStandin(bin, name, script) {
  const file = path.join(bin, name);
  fs.writeFileSync(file, `#!/bin/sh\n${script}\n`, { mode: 0o755 });
}

// A sandbox with the fixture library, the stores and the stand-ins.
function makeSandbox(options) {
  fs.mkdirSync(path.join(BUILD, 'ui-sandboxes'), { recursive: true });
  const root = fs.mkdtempSync(path.join(BUILD, 'ui-sandboxes', 'server-'));
  try {
    return fillSandbox(root, options);
  } catch (e) {
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }
}

function fillSandbox(root, options) {
  const dirs = { library: path.join(root, 'library'), home: path.join(root, 'home'), bin: path.join(root, 'bin'), tmp: path.join(root, 'tmp'), run: path.join(root, 'run') };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });
  writeLibrary(dirs.library, options.dirs || CHIP_DIRS);

  const config = path.join(dirs.home, '.config', 'ruvo-partwell');
  fs.mkdirSync(config, { recursive: true });
  const projects = structuredClone(options.projects || PROJECTS);
  if (options.activeProject !== undefined) projects.active = options.activeProject;
  fs.writeFileSync(path.join(config, 'projects.json'), JSON.stringify(projects, null, 2) + '\n');
  fs.writeFileSync(path.join(config, 'credentials.json'), JSON.stringify(CREDENTIALS, null, 2) + '\n', { mode: 0o600 });

  // Each stand-in notes its arguments, one call a line, beside itself.
  writeStandin(dirs.bin, 'ruvo-vscode', 'echo "$*" >> "$0.calls"');
  writeStandin(dirs.bin, 'ruvo-glyphcast', 'exit 0');
  // A kicked refetch would otherwise start the built-in browser, which
  // outlives the test by its idle period.
  writeStandin(dirs.bin, 'ruvo-desktop', 'echo "$*" >> "$0.calls"; exit 1');
  // The symbol render after an up-axis change: it takes a while, then the
  // picture is new (its time changes, which the page waits for).
  const regenSeconds = ((options.orientationRegenMs ?? 1500) / 1000).toFixed(3);
  writeStandin(dirs.bin, 'ruvo-symbol', [
    `sleep ${regenSeconds}`,
    'out=""',
    'while [ $# -gt 0 ]; do [ "$1" = "--out" ] && out="$2"; shift; done',
    '[ -n "$out" ] && touch "$out"',
  ].join('\n'));
  return { root, ...dirs };
}

// `options.env` adds to (or overrides) the server's environment.
export async function startServer(options = {}) {
  if (!fs.existsSync(BINARY)) throw new Error(`${BINARY} is missing: build the program first`);
  const box = makeSandbox(options);
  const port = await freePort();
  const env = {
    HOME: box.home,
    XDG_CACHE_HOME: path.join(box.home, '.cache'),
    PARTWELL_LIB: box.library,
    TMPDIR: box.tmp,
    PATH: `${box.bin}:/usr/local/bin:/usr/bin:/bin`,
    PARTWELL_RUNTIME_DIR: box.run,
    // Heartbeats (a kick's own) go to this server, never to a dashboard on 8786.
    PARTWELL_DASHBOARD_PORT: String(port),
    LANG: 'C.UTF-8',
    ...options.env,
  };
  const child = spawn(BINARY, ['serve', '--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`serve did not start:\n${output}`)), 10000);
      child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`serve ended with ${code}:\n${output}`)); });
      const check = () => (output.includes('viewer listening on') ? (clearTimeout(timer), resolve()) : setTimeout(check, 20));
      check();
    });
  } catch (e) {
    child.kill('SIGTERM');
    fs.rmSync(box.root, { recursive: true, force: true });
    throw e;
  }
  child.removeAllListeners('exit');

  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    port,
    library: box.library,
    home: box.home,
    output: () => output,
    // The argument lines of every call of a stand-in program, oldest first.
    standinCalls: (name) => {
      const file = path.join(box.bin, `${name}.calls`);
      return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
    },
    close: async () => {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await ended;
      }
      fs.rmSync(box.root, { recursive: true, force: true });
    },
    // Post a heartbeat the way the program does.
    heartbeat: (mpn, stage) => postActivity(origin, { mpn, stage, ts: Math.floor(Date.now() / 1000) }),
    // An activity body without a chip: the page shows no activity.
    clearActivity: () => postActivity(origin, {}),
  };
}

async function postActivity(origin, body) {
  const res = await fetch(`${origin}/api/activity`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`activity: HTTP ${res.status}`);
}

// Every request the page sends towards a server, as the browser sent it (the
// page's own bitmaps, at blob: addresses, never leave the browser).
export function recordRequests(page) {
  const list = [];
  page.on('request', (r) => r.url().startsWith('blob:') || list.push({ method: r.method(), url: r.url(), path: new URL(r.url()).pathname, search: new URL(r.url()).search, body: r.postData() }));
  return list;
}

// Resolves with the first request matching method and path (a string or a
// RegExp), parsed body included.
export function nextRequest(page, method, pathPattern, timeout = 5000) {
  return page.waitForRequest((r) => {
    if (r.method() !== method) return false;
    const p = new URL(r.url()).pathname;
    return typeof pathPattern === 'string' ? p === pathPattern : pathPattern.test(p);
  }, { timeout }).then((r) => ({ url: r.url(), path: new URL(r.url()).pathname, search: new URL(r.url()).search, body: r.postData() ? JSON.parse(r.postData()) : null }));
}

// The badge words of a card, in order.
export function badgeWords(page, mpn) {
  return page.$$eval(`.card[data-mpn="${mpn}"] .badges .b`, (els) => els.map((e) => e.textContent));
}

// A browser with a fresh profile directory of its own, removed on close.
export async function launchBrowser(contextOptions = {}) {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install chromium`);
  fs.mkdirSync(path.join(BUILD, 'ui-sandboxes'), { recursive: true });
  const profile = fs.mkdtempSync(path.join(BUILD, 'ui-sandboxes', 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1440, height: 900 },
    ...contextOptions,
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page that fails the test on any script error it raises.
export async function openPage(context, url, { viewport } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  page.jsErrors = [];
  page.on('pageerror', (e) => page.jsErrors.push(e));
  await page.goto(url);
  await page.waitForSelector('.card[data-mpn]');
  return page;
}

export function shotPath(name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  return path.join(SHOTS, name);
}
