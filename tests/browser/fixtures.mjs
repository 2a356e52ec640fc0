// The fixture library the browser tests run against: a handful of chip
// directories described by the files they hold plus the values the side files
// give. library-writer.mjs writes them out as a real library for the real
// server; `chipRecord` derives the inventory record the server answers for
// each, in the server's field order (tests/golden/chip_record.json), for
// tests that serve a library of their own.
//
// Every canonical file of a chip has its provenance record, as the server's
// provenance backfill would leave it, so reading the library changes nothing.

import fs from 'node:fs';

// The server's record of a chip with nothing in it, as the C++ side writes it
// (tests/unit/chip_record_golden_test.cpp keeps it true): the record's fields
// in their order, with the values a chip without the data gets.
const EMPTY_RECORD = JSON.parse(fs.readFileSync(new URL('../golden/chip_record.json', import.meta.url), 'utf8'));

const T0 = 1765540000; // a fixed "now" for the recorded times (seconds)
// When every fixture file was last written (seconds): the symbol pictures'
// time is their `sym_rev`.
export const FILE_MTIME = T0 - 1000;

function kb(n) { return Math.round(n * 1024); }

// The record's maker: the one info.json names, else the short name the
// server reads from the MPN's prefix (`maker_vendor` of the fixture: what a
// card must show, not a copy of the server's table), else "?".
function vendorFor(dir, info) {
  if (info && typeof info.manufacturer === 'string') return info.manufacturer;
  return dir.maker_vendor ?? '?';
}

// One chip directory. `files` maps file name -> size in bytes (every file is
// written at exactly that size); `info`, `stock`, `provenance` are the parsed
// side files (null when absent), `extraction` the datasheet extraction result;
// the rest are the values the validation, pin-1 and thumbnail side files
// yield.
export const CHIP_DIRS = [
  {
    mpn: 'TPS62840DLCR',
    files: {
      'TPS62840DLCR.step': kb(402), 'TPS62840DLCR.kicad_sym': kb(9.6), 'TPS62840DLCR.kicad_mod': kb(6),
      'TPS62840DLCR.SchLib': kb(47), 'TPS62840DLCR.PcbLib': kb(60), 'TPS62840DLCR.lbr': kb(21),
      'TPS62840DLCR.pdf': kb(2350), 'TPS62840DLCR-symbol.svg': kb(4.1), 'TPS62840DLCR-footprint.svg': kb(3.2),
      'TPS62840DLCR-symbol.altium.svg': kb(4), 'TPS62840DLCR-footprint.altium.svg': kb(3),
      'TPS62840DLCR-symbol.fusion.svg': kb(4), 'TPS62840DLCR-footprint.fusion.svg': kb(3),
      'TPS62840DLCR-3d-iso.png': kb(31), 'TPS62840DLCR-3d-iso-yup.png': kb(30),
      'TPS62840DLCR-3d-iso-lg.png': kb(96), 'TPS62840DLCR-3d-iso-yup-lg.png': kb(94),
      'TPS62840DLCR-thumbs.json': 612, 'TPS62840DLCR-file-provenance.json': 1480,
      'TPS62840DLCR-validation-status.json': 402, 'TPS62840DLCR-tally.result.json': 2210,
      'TPS62840DLCR.partloom.json': 388, 'info.json': 1900, 'stock.json': 820,
    },
    info: {
      mpn: 'TPS62840DLCR',
      manufacturer: 'Texas Instruments',
      package: 'VSON-8',
      family: 'TPS6284x',
      description: '1.8–6.5 V input, 750 mA synchronous step-down converter with 60 nA quiescent current',
      step_source: 'mfr-ti',
      step_authoring: 'manufacturer',
      step_url: 'https://www.ti.com/lit/zip/tps62840-step',
      datasheet_source: 'manufacturer',
      datasheet_url: 'https://www.ti.com/lit/ds/symlink/tps62840.pdf',
      sym_source: 'manufacturer',
      sym_url: 'https://www.ti.com/product/TPS62840#design-tools',
      mod_source: 'manufacturer',
      mod_url: 'https://www.ti.com/product/TPS62840#design-tools',
      fetched_at: '2026-12-01T10:22:04Z',
      verified_by: 'tally cross-check',
      fetched_via_chain: [
        { at: T0 - 9000, note: null, outcome: 'empty', source: 'ruvo-wiki' },
        { at: T0 - 8800, note: 'found the CAD zip on the product page', outcome: 'OK', source: 'manufacturer' },
      ],
    },
    stock: { mouser: { stock: 12480, unit_price: '$1.12', lifecycle: 'Active', mouser_pn: '595-TPS62840DLCR', manufacturer: 'Texas Instruments' } },
    provenance: {
      'TPS62840DLCR.kicad_mod': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 8800, url: 'https://www.ti.com/lit/zip/tps62840-cad' },
      'TPS62840DLCR.kicad_sym': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 8800, url: 'https://www.ti.com/lit/zip/tps62840-cad' },
      'TPS62840DLCR.lbr': { content_origin: 'ultralibrarian', discovery_source: 'manufacturer', fetched_at: T0 - 8700, url: 'https://www.ultralibrarian.com/details/tps62840' },
      'TPS62840DLCR.pdf': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 8790, url: 'https://www.ti.com/lit/ds/symlink/tps62840.pdf' },
      'TPS62840DLCR.PcbLib': { content_origin: 'ultralibrarian', discovery_source: 'manufacturer', fetched_at: T0 - 8700, url: 'https://www.ultralibrarian.com/details/tps62840' },
      'TPS62840DLCR.SchLib': { content_origin: 'ultralibrarian', discovery_source: 'manufacturer', fetched_at: T0 - 8700, url: 'https://www.ultralibrarian.com/details/tps62840' },
      'TPS62840DLCR.step': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 8800, url: 'https://www.ti.com/lit/zip/tps62840-step' },
    },
    inferred_up_axis: 'z',
    validation_status: 'golden',
    validation_variants: [],
    pin1: { signed: true, corner: 'NW', signed_at: '2026-12-02T08:14:51Z', measure_ok: true },
    fp_pin1_corner: 'NW',
    thumb_errors: null,
    symbol_sources: [
      { method: 'kicad', label: 'KiCad library, from Texas Instruments (ti.com)', current: true, thumb: true },
      { method: 'altium', label: 'Altium library, from Texas Instruments (ti.com)', current: false, thumb: true },
      { method: 'fusion', label: 'Fusion 360 library, from Texas Instruments (ti.com)', current: false, thumb: true },
    ],
    footprint_sources: [
      { method: 'kicad', label: 'KiCad library, from Texas Instruments (ti.com)', current: true, thumb: true },
      { method: 'altium', label: 'Altium library, from Texas Instruments (ti.com)', current: false, thumb: true },
      { method: 'fusion', label: 'Fusion 360 library, from Texas Instruments (ti.com)', current: false, thumb: true },
    ],
    tally: { status: 'golden', sources_compared: ['kicad', 'altium', 'fusion', 'pinmine'], sources_missing: [], agree: 6, disagree: 0, total_axes: 6 },
  },
  {
    // A chip the agent only planned: the heartbeat seeded info.json, nothing else.
    mpn: 'BMP280',
    maker_vendor: 'Bosch',
    files: { 'info.json': 112 },
    info: { mpn: 'BMP280', stage: 'planned', started_at: T0 - 600, status: 'in_progress' },
    stock: null,
    provenance: null,
    inferred_up_axis: 'z',
    validation_status: null,
    validation_variants: [],
    pin1: null,
    fp_pin1_corner: null,
    thumb_errors: null,
    symbol_sources: [],
    footprint_sources: [],
    tally: null,
  },
  {
    // Several symbol and footprint sources side by side, a non-default up-axis.
    mpn: 'STM32G031K8T6',
    files: {
      'STM32G031K8T6.step': kb(688), 'STM32G031K8T6.kicad_sym': kb(22), 'STM32G031K8T6.kicad_mod': kb(11),
      'STM32G031K8T6.snapmagic.kicad_sym': kb(21), 'STM32G031K8T6.snapmagic.kicad_mod': kb(11),
      'STM32G031K8T6.SchLib': kb(52), 'STM32G031K8T6.lbr': kb(30),
      'STM32G031K8T6.pdf': kb(3900), 'STM32G031K8T6-errata.pdf': kb(410),
      'STM32G031K8T6-symbol.svg': kb(7), 'STM32G031K8T6-footprint.svg': kb(5),
      'STM32G031K8T6-symbol.altium.svg': kb(7), 'STM32G031K8T6-symbol.fusion.svg': kb(7),
      'STM32G031K8T6-footprint.fusion.svg': kb(5), 'STM32G031K8T6-symbol.pinmine.svg': kb(7),
      'STM32G031K8T6-footprint.pinmine.svg': kb(5), 'STM32G031K8T6-symbol.extracted.json': kb(9),
      'STM32G031K8T6-footprint.extracted.json': kb(4),
      'STM32G031K8T6-3d-iso.png': kb(35), 'STM32G031K8T6-3d-iso-yup.png': kb(34),
      'STM32G031K8T6-3d-iso-xup.png': kb(34), 'STM32G031K8T6-3d-iso-xdown.png': kb(34),
      'STM32G031K8T6-thumbs.json': 640, 'STM32G031K8T6-validation-status.json': 510,
      'STM32G031K8T6-tally.result.json': 3100, 'STM32G031K8T6-file-provenance.json': 1400,
      'info.json': 1400, 'stock.json': 760,
    },
    info: {
      mpn: 'STM32G031K8T6',
      manufacturer: 'STMicroelectronics',
      package: 'LQFP-32',
      family: 'STM32G0',
      summary: 'Arm Cortex-M0+ MCU, 64 KB Flash, 8 KB RAM, 64 MHz, 1.7–3.6 V',
      description: 'Mainstream Arm Cortex-M0+ microcontroller with 64 Kbytes of Flash memory and 8 Kbytes of RAM',
      step_source: 'mfr-st',
      step_url: 'https://www.st.com/resource/en/cad/stm32g031k8-step.zip',
      datasheet_source: 'manufacturer',
      datasheet_url: 'https://www.st.com/resource/en/datasheet/stm32g031k8.pdf',
      sym_source: 'snapmagic',
      chosen_up_axis: 'xdown',
      chosen_up_axis_at: String(T0 - 300),
      fetched_via_chain: [
        { at: T0 - 7000, note: null, outcome: 'empty', source: 'ruvo-wiki' },
        { at: T0 - 6900, note: 'STEP only', outcome: 'OK', source: 'manufacturer' },
        { at: T0 - 6500, note: null, outcome: 'OK', source: 'snapmagic' },
      ],
    },
    stock: { mouser: { stock: 420, unit_price: '$2.86', lifecycle: 'New Product', mouser_pn: '511-STM32G031K8T6' } },
    provenance: {
      'STM32G031K8T6.kicad_mod': { content_origin: 'snapmagic', discovery_source: 'snapmagic', fetched_at: T0 - 6500, url: 'https://www.snapeda.com/parts/STM32G031K8T6' },
      'STM32G031K8T6.kicad_sym': { content_origin: 'snapmagic', discovery_source: 'snapmagic', fetched_at: T0 - 6500, url: 'https://www.snapeda.com/parts/STM32G031K8T6' },
      'STM32G031K8T6.step': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 6900, url: 'https://www.st.com/resource/en/cad/stm32g031k8-step.zip' },
      'STM32G031K8T6.SchLib': { content_origin: 'snapmagic', discovery_source: 'snapmagic', fetched_at: T0 - 6400, url: 'https://www.snapeda.com/parts/STM32G031K8T6' },
      'STM32G031K8T6.lbr': { content_origin: 'snapmagic', discovery_source: 'snapmagic', fetched_at: T0 - 6400, url: 'https://www.snapeda.com/parts/STM32G031K8T6' },
      'STM32G031K8T6.pdf': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 6900, url: 'https://www.st.com/resource/en/datasheet/stm32g031k8.pdf' },
    },
    inferred_up_axis: 'z',
    validation_status: 'golden_with_variants',
    validation_variants: ['snapmagic_kicad', 'ultra_librarian'],
    pin1: null,
    fp_pin1_corner: 'NW',
    thumb_errors: null,
    symbol_sources: [
      { method: 'kicad', label: 'KiCad library, from SnapEDA', current: true, thumb: true },
      { method: 'altium', label: 'Altium library, from SnapEDA', current: false, thumb: true },
      { method: 'fusion', label: 'Fusion 360 library, from SnapEDA', current: false, thumb: true },
      { method: 'pinmine', label: 'pinmine STMicroelectronics (st.com)', current: false, thumb: true },
    ],
    footprint_sources: [
      { method: 'kicad', label: 'KiCad library, from SnapEDA', current: true, thumb: true },
      { method: 'fusion', label: 'Fusion 360 library, from SnapEDA', current: false, thumb: true },
      { method: 'pinmine', label: 'pinmine STMicroelectronics (st.com)', current: false, thumb: true },
    ],
    tally: { status: 'golden_with_variants', sources_compared: ['kicad', 'snapmagic', 'pinmine'], sources_missing: ['altium'], agree: 5, disagree: 1, total_axes: 6 },
  },
  {
    // End of life, no stock, a fallback STEP, pin 1 signed on the wrong corner.
    mpn: 'MAX3232CPE',
    files: {
      'MAX3232CPE.step': kb(540), 'MAX3232CPE.kicad_sym': kb(8), 'MAX3232CPE.kicad_mod': kb(5),
      'MAX3232CPE.pdf': kb(1200), 'MAX3232CPE-symbol.svg': kb(4), 'MAX3232CPE-footprint.svg': kb(3),
      'MAX3232CPE-3d-iso.png': kb(29), 'MAX3232CPE.partloom.json': 410,
      'MAX3232CPE-validation-status.json': 380, 'MAX3232CPE-tally.result.json': 2400, 'MAX3232CPE-file-provenance.json': 1200,
      '.thumb-errors.json': 96, 'info.json': 900, 'stock.json': 600,
    },
    info: {
      mpn: 'MAX3232CPE',
      manufacturer: 'Analog Devices',
      package: 'PDIP-16',
      description: '3.0–5.5 V, 2-driver / 2-receiver RS-232 transceiver with 0.1 µF charge-pump capacitors',
      step_source: 'mouser-fallback',
      datasheet_source: 'mouser',
      fetched_via_chain: [
        { at: T0 - 5000, note: null, outcome: 'empty', source: 'ruvo-wiki' },
        { at: T0 - 4900, note: 'no CAD on the product page', outcome: 'empty', source: 'manufacturer' },
        { at: T0 - 4700, note: null, outcome: 'blocked', source: 'snapmagic' },
        { at: T0 - 4500, note: 'got it from ECAD models', outcome: 'got it', source: 'mouser' },
      ],
    },
    stock: { mouser: { stock: 0, unit_price: '$6.41', lifecycle: 'End of Life', mouser_pn: '700-MAX3232CPE' } },
    provenance: {
      'MAX3232CPE.kicad_mod': { content_origin: 'samacsys', discovery_source: 'mouser', fetched_at: T0 - 4500, url: 'https://www.mouser.com/ProductDetail/MAX3232CPE' },
      'MAX3232CPE.kicad_sym': { content_origin: 'samacsys', discovery_source: 'mouser', fetched_at: T0 - 4500, url: 'https://www.mouser.com/ProductDetail/MAX3232CPE' },
      'MAX3232CPE.pdf': { content_origin: 'unknown', discovery_source: 'mouser', fetched_at: T0 - 4500, url: '' },
      'MAX3232CPE.step': { content_origin: '', derived: true, discovery_source: 'mouser-fallback', fetched_at: T0 - 4400, recovered: true, url: '' },
    },
    inferred_up_axis: 'z',
    validation_status: 'divergent',
    validation_variants: [],
    pin1: { signed: true, corner: 'SE', signed_at: '2026-12-03T16:40:02Z', measure_ok: false },
    fp_pin1_corner: 'NW',
    thumb_errors: { fp: 'footprint render failed: no copper layer in MAX3232CPE.kicad_mod' },
    symbol_sources: [
      { method: 'kicad', label: 'KiCad library, from Mouser', current: true, thumb: true },
    ],
    footprint_sources: [
      { method: 'kicad', label: 'KiCad library, from Mouser', current: true, thumb: true },
    ],
    tally: { status: 'divergent', sources_compared: ['kicad', 'pinmine'], sources_missing: ['altium', 'fusion'], agree: 3, disagree: 2, total_axes: 5 },
  },
  {
    // Half way: datasheet, symbol and a distributor STEP, no footprint yet.
    mpn: 'ESP32-C3-MINI-1',
    files: {
      'ESP32-C3-MINI-1.pdf': kb(1800), 'ESP32-C3-MINI-1.kicad_sym': kb(14), 'ESP32-C3-MINI-1-symbol.svg': kb(6),
      'ESP32-C3-MINI-1.step': kb(1320), 'ESP32-C3-MINI-1-3d-iso.png': kb(40),
      'ESP32-C3-MINI-1-validation-status.json': 300, 'ESP32-C3-MINI-1-file-provenance.json': 900,
      'info.json': 700, 'stock.json': 500,
    },
    info: {
      mpn: 'ESP32-C3-MINI-1',
      manufacturer: 'Espressif',
      package: 'Module (SMD-53)',
      description: 'RISC-V Wi-Fi 4 + Bluetooth LE 5 module with on-board PCB antenna, 4 MB flash',
      step_source: 'digikey-fallback',
      fetched_via_chain: [
        { at: T0 - 3000, note: null, outcome: 'empty', source: 'ruvo-wiki' },
        { at: T0 - 2900, note: null, outcome: 'attempted', source: 'manufacturer' },
      ],
    },
    stock: { mouser: { stock: 3400, unit_price: '$2.10', lifecycle: 'Not Recommended for New Designs' } },
    provenance: {
      'ESP32-C3-MINI-1.kicad_sym': { content_origin: 'snapmagic', discovery_source: 'snapmagic', fetched_at: T0 - 2800, url: 'https://www.snapeda.com/parts/ESP32-C3-MINI-1' },
      'ESP32-C3-MINI-1.pdf': { content_origin: 'manufacturer', discovery_source: 'manufacturer', fetched_at: T0 - 2850, url: 'https://www.espressif.com/documentation/esp32-c3-mini-1_datasheet_en.pdf' },
      'ESP32-C3-MINI-1.step': { content_origin: 'manufacturer', discovery_source: 'digikey', fetched_at: T0 - 2700, url: 'https://www.digikey.com/en/models/ESP32-C3-MINI-1' },
    },
    inferred_up_axis: 'z',
    validation_status: 'unrecoverable',
    validation_variants: [],
    pin1: null,
    fp_pin1_corner: null,
    thumb_errors: null,
    symbol_sources: [
      { method: 'kicad', label: 'KiCad library, from SnapEDA', current: true, thumb: true },
    ],
    footprint_sources: [],
    tally: null,
  },
  {
    // A datasheet dropped in by hand: no info.json at all, and an extraction
    // that found nothing to extract.
    mpn: 'LM358DR',
    maker_vendor: 'TI',
    files: { 'LM358DR.pdf': kb(900), 'LM358DR-file-provenance.json': 300, 'LM358DR-extraction.result.json': 200 },
    info: null,
    stock: null,
    provenance: {
      'LM358DR.pdf': { content_origin: '', derived: true, discovery_source: 'unknown', fetched_at: T0 - 1200, recovered: false, url: '' },
    },
    extraction: { status: 'needs_better_pdf', summary: 'The PDF has no pinout table.' },
    inferred_up_axis: 'z',
    validation_status: null,
    validation_variants: [],
    pin1: null,
    fp_pin1_corner: null,
    thumb_errors: null,
    symbol_sources: [],
    footprint_sources: [],
    tally: null,
  },
];

// Where the server says each chip's files came from, in the order step,
// KiCad, Altium, Fusion, datasheet; chips not named here have no trace.
const NOT_RECORDED = 'not recorded — refetch to capture it';
const SOURCE_LABELS = {
  TPS62840DLCR: ['manufacturer · ti.com', 'manufacturer · ti.com', 'manufacturer · ultralibrarian.com', 'manufacturer · ultralibrarian.com', 'manufacturer · ti.com'],
  STM32G031K8T6: ['manufacturer · st.com', 'snapmagic · snapeda.com', 'snapmagic · snapeda.com', 'snapmagic · snapeda.com', 'manufacturer · st.com'],
  MAX3232CPE: ['mouser-fallback', 'samacsys · mouser.com', 'mouser', 'mouser', 'mouser'],
  'ESP32-C3-MINI-1': ['manufacturer · digikey.com', 'snapmagic · snapeda.com', NOT_RECORDED, NOT_RECORDED, 'manufacturer · espressif.com'],
};
function sourceLabels(mpn) {
  const [step, kicad, altium, fusion, pdf] = SOURCE_LABELS[mpn] || Array(5).fill(NOT_RECORDED);
  return { step, kicad, altium, fusion, pdf };
}

export function chipRecord(dir) {
  const m = dir.mpn;
  const has = (name) => Object.prototype.hasOwnProperty.call(dir.files, name);
  const info = dir.info;
  const files = Object.keys(dir.files).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const hasStep = has(`${m}.step`) || has(`${m}.stp`);
  const hasSym = has(`${m}.kicad_sym`);
  const hasMod = has(`${m}.kicad_mod`);
  const sch = has(`${m}.SchLib`), pcb = has(`${m}.PcbLib`), intlib = has(`${m}.IntLib`);
  const hasAltium = intlib || (sch && pcb);
  const lbr = has(`${m}.lbr`);
  const infoObj = info && typeof info === 'object' ? info : null;
  const inferred = dir.inferred_up_axis || 'z';
  const derived = {
    mpn: m,
    vendor: vendorFor(dir, infoObj),
    package: infoObj && typeof infoObj.package === 'string' ? infoObj.package : '?',
    family: infoObj && typeof infoObj.family === 'string' ? infoObj.family : '',
    fully_bundled: hasStep && hasSym && hasMod && hasAltium && lbr,
    has_step: hasStep,
    has_sym: hasSym,
    has_mod: hasMod,
    has_altium_sch: sch,
    has_altium_pcb: pcb,
    has_altium_intlib: intlib,
    has_altium: hasAltium,
    altium_not_available: !!(infoObj && infoObj.altium_source === 'not_available'),
    has_fusion_lbr: lbr,
    fusion_not_available: !!(infoObj && infoObj.fusion_source === 'not_available'),
    has_pdf: has(`${m}.pdf`) || has(`${m}-datasheet.pdf`),
    pdf_count: files.filter((f) => f.endsWith('.pdf')).length,
    has_info: has('info.json'),
    has_thumb_symbol: has(`${m}-symbol.svg`),
    sym_rev: has(`${m}-symbol.svg`) ? FILE_MTIME * 1000 : 0,
    has_thumb_footprint: has(`${m}-footprint.svg`),
    has_thumb_chip3d: has(`${m}-3d-iso.png`),
    has_thumb_chip3d_yup: has(`${m}-3d-iso-yup.png`),
    inferred_up_axis: inferred,
    chosen_up_axis: infoObj && typeof infoObj.chosen_up_axis === 'string' ? infoObj.chosen_up_axis : inferred,
    step_source: infoObj && typeof infoObj.step_source === 'string' ? infoObj.step_source : '—',
    size_bytes: Object.values(dir.files).reduce((a, b) => a + b, 0),
    files,
    info: info ?? null,
    stock: dir.stock ?? null,
    validation_status: dir.validation_status ?? null,
    validation_variants: dir.validation_variants || [],
    pin1_signed: !!(dir.pin1 && dir.pin1.signed),
    pin1_corner: dir.pin1 ? dir.pin1.corner ?? null : null,
    pin1_signed_at: dir.pin1 ? dir.pin1.signed_at ?? null : null,
    pin1_measure_ok: dir.pin1 && typeof dir.pin1.measure_ok === 'boolean' ? dir.pin1.measure_ok : null,
    fp_pin1_corner: dir.fp_pin1_corner ?? null,
    file_provenance: dir.provenance ?? null,
    symbol_sources: dir.symbol_sources,
    footprint_sources: dir.footprint_sources,
    thumb_errors: dir.thumb_errors ?? null,
    source_labels: sourceLabels(m),
  };
  for (const key of Object.keys(derived))
    if (!(key in EMPTY_RECORD)) throw new Error(`chipRecord: the server's record has no field ${key} (tests/golden/chip_record.json)`);
  // The server's field order; what the fixture does not decide is as in an empty record.
  return Object.fromEntries(Object.keys(EMPTY_RECORD).map((key) => [key, key in derived ? derived[key] : EMPTY_RECORD[key]]));
}

export function librarySummary(dirs, onlyMpns) {
  const chips = dirs.map(chipRecord)
    .filter((c) => !onlyMpns || onlyMpns.includes(c.mpn))
    .sort((a, b) => (a.mpn < b.mpn ? -1 : a.mpn > b.mpn ? 1 : 0));
  const fully = chips.filter((c) => c.fully_bundled).length;
  return {
    chips,
    total_size: chips.reduce((a, c) => a + c.size_bytes, 0),
    fully_count: fully,
    stub_count: chips.length - fully,
  };
}

export const PROJECTS = {
  projects: {
    batch: { name: 'batch', mpns: ['BMP280', 'STM32G031K8T6', 'ESP32-C3-MINI-1'], description: 'ruvo-partwell plan', created: String(T0 - 7200) },
    power: { name: 'power', mpns: ['TPS62840DLCR', 'MAX3232CPE'], description: 'power stage rev B', created: String(T0 - 86400) },
  },
  active: null,
};

// Vault entries as stored; the API only ever answers the masked form.
export const CREDENTIALS = [
  { host: 'componentsearchengine.com', username: 'hw.eng@example.com', password: 'Sup3r-Secret!' },
  { host: 'snapeda', username: 'hweng', password: 'pw' },
];

// A chip whose outside-input fields hold markup: every one of them must show
// as plain text.
export const HOSTILE_MPN = '<img src=x onerror="window.__pwned=1">';
export function hostileChip() {
  const dir = {
    mpn: HOSTILE_MPN,
    files: { 'info.json': 300, [`${HOSTILE_MPN}.pdf`]: 1000 },
    info: {
      manufacturer: '<b onmouseover="window.__pwned=2">Evil</b>',
      package: '<svg onload="window.__pwned=3">',
      description: '<script>window.__pwned=4</script>plain words',
    },
    stock: { mouser: { stock: 5, unit_price: '<i>$1</i>', lifecycle: '<u>weird</u>' } },
    provenance: null, inferred_up_axis: 'z', validation_status: '<img src=x onerror="window.__pwned=5">',
    validation_variants: [], pin1: null, fp_pin1_corner: null, thumb_errors: { sym: '<img src=x onerror="window.__pwned=6">' },
    symbol_sources: [], footprint_sources: [], tally: null,
  };
  return dir;
}
