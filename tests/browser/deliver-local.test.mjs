// Send to KiCad on a machine without the desktop application: the real server
// writes the chip into the user's own KiCad library and registers it in the
// global tables of the KiCad it finds in the sandbox's HOME.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openPage } from './harness.mjs';

const MPN = 'TPS62840DLCR';
let srv, browser;

// A KiCad 6 symbol whose eight pins match the fixture footprint's eight pads.
function symbolLibrary(mpn) {
  const names = ['VIN', 'EN', 'MODE', 'GND', 'VSET', 'FB', 'SW', 'VOS'];
  const font = '(effects (font (size 1.27 1.27)))';
  const pins = names.map((name, i) =>
    `      (pin passive line (at ${i < 4 ? -7.62 : 7.62} ${(i % 4) * -2.54} ${i < 4 ? 0 : 180}) (length 2.54) (name "${name}" ${font}) (number "${i + 1}" ${font}))`);
  return [
    '(kicad_symbol_lib (version 20211014) (generator test)',
    `  (symbol "${mpn}" (in_bom yes) (on_board yes)`,
    `    (property "Reference" "U" (id 0) (at 0 5.08 0) ${font})`,
    `    (property "Value" "${mpn}" (id 1) (at 0 -12.7 0) ${font})`,
    `    (property "Footprint" "" (id 2) (at 0 0 0) ${font})`,
    `    (property "Datasheet" "" (id 3) (at 0 0 0) ${font})`,
    `    (symbol "${mpn}_1_1"`,
    ...pins,
    '    )',
    '  )',
    ')',
    '',
  ].join('\n');
}

before(async () => {
  srv = await startServer({ env: { PARTWELL_DESKTOP: 'local' } });
  fs.writeFileSync(path.join(srv.library, MPN, `${MPN}.kicad_sym`), symbolLibrary(MPN));
  // A KiCad 6 that has run once: its global tables exist, with a library of its own.
  const kicad = path.join(srv.home, '.config', 'kicad', '6.0');
  fs.mkdirSync(kicad, { recursive: true });
  fs.writeFileSync(path.join(kicad, 'sym-lib-table'), '(sym_lib_table\n  (lib (name "Device")(type "KiCad")(uri "${KICAD6_SYMBOL_DIR}/Device.kicad_sym")(options "")(descr ""))\n)\n');
  fs.writeFileSync(path.join(kicad, 'fp-lib-table'), '(fp_lib_table\n)\n');
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await srv?.close(); });

test('Send to KiCad without the desktop application delivers into the personal library', async () => {
  const page = await openPage(browser.context, srv.origin + '/');
  await page.click(`.card[data-mpn="${MPN}"] .meta`);
  await page.waitForSelector('#detail [data-target="kicad"]');
  const answer = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/deliver');
  await page.click('#detail [data-target="kicad"]');
  const body = await (await answer).json();
  assert.equal(body.ok, true, JSON.stringify(body));
  assert.equal(body.target, 'KiCad');
  assert.deepEqual(body.delivered, ['symbol', 'footprint', '3D model']);

  const folder = path.join(srv.home, '.local', 'share', 'ruvo-partwell', 'kicad');
  await page.waitForSelector('#detail [data-target="kicad"].done');
  const toast = await page.textContent('.toast.ok');
  assert.ok(toast.includes(`Delivered symbol + footprint + 3D model for ${MPN}`), toast);
  assert.ok(toast.includes(`the KiCad library "Ruvo" in ${folder}`), toast);
  assert.match(toast, /restart KiCad/);

  // What the message names is there, and KiCad's tables list it.
  assert.match(fs.readFileSync(path.join(folder, 'Ruvo.kicad_sym'), 'utf8'), new RegExp(`\\(property "Footprint" "Ruvo:${MPN}"`));
  assert.ok(fs.existsSync(path.join(folder, 'Ruvo.pretty', `${MPN}.kicad_mod`)));
  assert.ok(fs.existsSync(path.join(folder, 'Ruvo.3dshapes', `${MPN}.step`)));
  const symTable = fs.readFileSync(path.join(srv.home, '.config', 'kicad', '6.0', 'sym-lib-table'), 'utf8');
  assert.ok(symTable.includes('(name "Device")'), 'the user\'s own entry stays');
  assert.ok(symTable.includes(`(uri "${folder}/Ruvo.kicad_sym")`), symTable);
  assert.deepEqual(page.jsErrors, []);
  await page.close();
});
