// What every browser test needs: a dashboard server to talk to and Debian's
// Chromium driven through playwright-core (no browser is ever downloaded).
//
// The server here is the mock of mock-server.mjs. To run the same tests
// against the real `ruvo-partwell serve`, only `startServer` changes: write
// the fixture chips of fixtures.mjs out as a library, start the program with
// PARTWELL_LIB pointing at it, and return the same { origin, port, close }.
// Tests never reach into the mock's state except through `requestsSeen`,
// which a real-server harness can replace with the browser's own request log.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startMockServer } from './mock-server.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, '../..');
export const SHOTS = path.join(REPO, 'build', 'ui-screenshots');

export const CHROMIUM = process.env.PARTWELL_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run',
  '--disable-component-update', '--disable-sync', '--disable-quic',
];

export async function startServer(options = {}) {
  const srv = await startMockServer(options);
  return {
    origin: srv.origin,
    port: srv.port,
    close: srv.close,
    // Requests that changed something, as the server received them.
    requestsSeen: async () => (await fetch(`${srv.origin}/__mock/requests`)).json(),
    // Post a heartbeat the way the program does.
    heartbeat: (mpn, stage) => postActivity(srv.origin, { mpn, stage, ts: Math.floor(Date.now() / 1000) }),
    // An activity body without a chip: the page shows no activity.
    clearActivity: () => postActivity(srv.origin, {}),
  };
}

async function postActivity(origin, body) {
  const res = await fetch(`${origin}/api/activity`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`activity: HTTP ${res.status}`);
}

// Every request the page makes, as the browser sent it (works with any server).
export function recordRequests(page) {
  const list = [];
  page.on('request', (r) => list.push({ method: r.method(), url: r.url(), path: new URL(r.url()).pathname, search: new URL(r.url()).search, body: r.postData() }));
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
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pw-ui-profile-'));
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
