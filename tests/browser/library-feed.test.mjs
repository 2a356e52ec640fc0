// The library feed's reading of /api/library answers, without a browser: the
// answer cut into records however the bytes arrive, what counts as changed
// between two answers, the early records of the first answer, what of a
// record reaches the page, and answers that are not a library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LibraryDiff } from '../../ui/library-feed.js';

// Reads one answer given as pieces of text, as the feed does while it streams.
function read(diff, pieces, early) {
  const reading = diff.begin(early);
  for (const p of pieces) diff.take(reading, p);
  return diff.finish(reading);
}
const inPieces = (text, size) => { const out = []; for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size)); return out; };
const answer = (chips, extra = {}) => JSON.stringify({ chips, total_size: 10, fully_count: 1, stub_count: chips.length - 1, ...extra });

// Texts that trip a reader that only counts brackets: quotes, backslashes
// and brackets inside strings, a "chips" key elsewhere, non-object entries,
// a duplicate MPN and a record without one.
const TRICKY = answer([
  { mpn: 'A', note: 'say "}]{[" \\', nested: { chips: [{ mpn: 'X' }] } },
  5, null, 'text',
  { mpn: 'B', list: [{}, [], [{ a: '\\"' }]] },
  { mpn: 'A', again: true },
  { no_mpn: 1 },
  { mpn: 'C\u00e9\u2603' },
], { before: { chips: [{ mpn: 'not this one' }] } });

test('the records come out the same however the answer is cut', () => {
  const whole = read(new LibraryDiff(), [TRICKY]);
  assert.equal(whole.ok, true);
  assert.deepEqual(whole.changed.map((c) => c.mpn), ['A', 'B', 'C\u00e9\u2603']);
  assert.deepEqual(whole.changed[0].note, 'say "}]{[" \\'); // the first of two records of one MPN wins
  assert.deepEqual(whole.order, ['A', 'B', 'C\u00e9\u2603']);
  assert.deepEqual(whole.totals, { total_size: 10, fully_count: 1, stub_count: 7 });
  for (let size = 1; size <= 40; size++) {
    assert.deepEqual(read(new LibraryDiff(), inPieces(TRICKY, size)), whole, `pieces of ${size}`);
  }
});

test('between answers only what changed is reported', () => {
  const chips = ['A', 'B', 'C', 'D'].map((mpn, i) => ({ mpn, size_bytes: i }));
  const diff = new LibraryDiff();
  read(diff, [answer(chips)]);
  const cases = [
    ['the same answer', chips, { same: true, changed: [], removed: [], order: null }],
    ['one record changed', chips.map((c) => (c.mpn === 'C' ? { ...c, size_bytes: 99 } : c)),
      { same: false, changed: ['C'], removed: [], order: null }],
    ['one gone', chips.filter((c) => c.mpn !== 'B'), { same: false, changed: [], removed: ['B'], order: ['A', 'C', 'D'] }],
    ['one new, the order moved', [chips[3], { mpn: 'E' }, chips[0], chips[1], chips[2]],
      { same: false, changed: ['E'], removed: [], order: ['D', 'E', 'A', 'B', 'C'] }],
  ];
  for (const [what, list, want] of cases) {
    const before = new LibraryDiff();
    read(before, [answer(chips)]);
    const got = read(before, inPieces(answer(list), 7));
    assert.deepEqual({ same: got.same, changed: got.changed.map((c) => c.mpn), removed: got.removed, order: got.order }, want, what);
  }
  // Totals alone are a change too.
  const totals = read(diff, [answer(chips, { total_size: 11 })]);
  assert.equal(totals.same, false);
  assert.equal(totals.totals.total_size, 11);
});

test('the first answer hands on its first records early, and never twice', () => {
  const chips = Array.from({ length: 150 }, (_, i) => ({ mpn: `M${String(i).padStart(3, '0')}` }));
  const diff = new LibraryDiff();
  const early = [];
  const first = read(diff, inPieces(answer(chips), 500), (list) => early.push(...list.map((c) => c.mpn)));
  assert.ok(early.length >= 1 && early.length < chips.length, `${early.length} early`);
  assert.deepEqual(early, chips.slice(0, early.length).map((c) => c.mpn));
  assert.deepEqual([...early, ...first.changed.map((c) => c.mpn)], chips.map((c) => c.mpn));
  assert.equal(first.order.length, 150);
  // A library the page already holds is never sent early.
  const later = [];
  read(diff, [answer(chips.map((c) => ({ ...c, x: 1 })))], (list) => later.push(...list));
  assert.deepEqual(later, []);
});

test('the page receives each record cut down to what its card shows', () => {
  const kept = { mpn: 'A', vendor: 'V', has_step: true, size_bytes: 7, thumb_errors: null, symbol_sources: [{ method: 'kicad', current: true }], source_labels: { step: 'mfr' } };
  const whole = { ...kept, files: ['A.pdf'], file_provenance: { 'A.pdf': { url: 'u' } },
    info: { summary: 'S', description: 'D', datasheet_url: 'u', fetched_via_chain: [{ source: 'x' }] },
    stock: { checked_at: 't', mouser: { stock: 5, lifecycle: 'Active', unit_price: '$1', expected_dates: [{ date: 'd' }] } } };
  const got = read(new LibraryDiff(), [answer([whole, { mpn: 'B', info: 'not an object' }])]).changed;
  assert.deepEqual(got, [
    { ...kept, info: { summary: 'S', description: 'D' }, stock: { mouser: { stock: 5, lifecycle: 'Active', unit_price: '$1' } } },
    { mpn: 'B' },
  ]);
});

test('answers that are not a library are errors and leave the last one standing', () => {
  const diff = new LibraryDiff();
  read(diff, [answer([{ mpn: 'A' }])]);
  const bad = ['', 'not json', '{"chips": {"mpn": "A"}}', '{"other": []}', answer([{ mpn: 'A' }]).slice(0, -3), '[{"mpn": "A"}]', '{"chips": [{"mpn": "A"}]}}'];
  for (const text of bad) {
    assert.deepEqual(read(diff, inPieces(text, 3)), { ok: false, error: 'the library answer is not a chip list' }, JSON.stringify(text));
  }
  const enc = (o) => new TextEncoder().encode(JSON.stringify(o));
  assert.deepEqual(diff.apply(enc({ error: 'library root unreadable' }), false, 500), { ok: false, error: 'library root unreadable' });
  assert.deepEqual(diff.apply(new Uint8Array(), false, 502), { ok: false, error: 'HTTP 502' });
  assert.equal(read(diff, [answer([{ mpn: 'A' }])]).same, true);
});
