// Polls /api/library and turns each answer into what changed since the one
// before: the records that differ (keyed by MPN, compared by their text as
// the server wrote it, and cut down to what a card shows), the MPNs that are
// gone, the new order when it moved, and the totals. The page runs it in a worker so a library of a thousand
// chips is fetched, read and compared off the thread that draws and answers
// the user; where no worker can start, the page uses the same classes
// directly.
//
// A record is parsed only when its text is new: an answer where one chip
// changed costs one parse, not a thousand. The first answer is read as it
// streams in, and its first records are handed on before the rest has
// arrived, so the first screen of cards need not wait for the whole library.

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The error words of an answer that is not a library: its `error`, else the
// HTTP status.
function errorText(data, status) {
  if (isObj(data) && data.error !== undefined && data.error !== null) {
    return typeof data.error === 'string' ? data.error : JSON.stringify(data.error);
  }
  return `HTTP ${status}`;
}

const QUOTE = 34, BACKSLASH = 92, OPEN_OBJ = 123, CLOSE_OBJ = 125, OPEN_ARR = 91, CLOSE_ARR = 93;

// Cuts the JSON text of a library answer, piece by piece as it arrives, into
// the texts of the objects of its top-level "chips" array and the rest of the
// document (with that array left empty). It checks only the nesting; each
// piece is parsed by JSON.parse later, and a text that is not a complete
// document shows as `done()` returning null.
export class ChipTextSplitter {
  constructor() {
    this.region = 'head';  // head | chips | tail
    this.head = '';        // the text so far while in the head; then up to and with the array's "["
    this.pos = 0;          // where the scan of the head stands
    this.tail = '';        // the text from the array's "]" on
    this.open = null;      // the text so far of a chip object that began in an earlier piece
    this.depth = 0;
    this.inString = false;
    this.escaped = false;  // the last piece ended inside a string on a backslash
    this.broken = false;
    this.stringStart = -1; // where a string at depth 1 of the head opened (its key may be "chips")
    this.lastKey = null;   // the last string seen at depth 1 of the head
  }

  // Takes the next piece of text; returns the texts of the chip objects that
  // are now complete, in order. Each piece is scanned where it lies (a
  // growing joined text would be copied over and over).
  push(piece) {
    const out = [];
    const inHead = this.region === 'head';
    const s = inHead ? this.head + piece : piece;
    let i = inHead ? this.pos : 0;
    let depth = this.depth, inString = this.inString, escaped = this.escaped;
    let elementStart = -1, tailStart = -1;
    while (i < s.length) {
      const ch = s.charCodeAt(i);
      if (inString) {
        if (escaped) escaped = false;
        else if (ch === BACKSLASH) escaped = true;
        else if (ch === QUOTE) {
          inString = false;
          if (this.stringStart >= 0) { this.lastKey = s.slice(this.stringStart + 1, i); this.stringStart = -1; }
        }
      } else if (ch === QUOTE) {
        inString = true;
        if (depth === 1 && this.region === 'head') this.stringStart = i;
      } else if (ch === OPEN_OBJ || ch === OPEN_ARR) {
        depth++;
        if (depth === 3 && ch === OPEN_OBJ && this.region === 'chips') elementStart = i;
        else if (depth === 2 && ch === OPEN_ARR && this.region === 'head' && this.lastKey === 'chips') {
          this.head = s.slice(0, i + 1);
          this.region = 'chips';
        }
      } else if (ch === CLOSE_OBJ || ch === CLOSE_ARR) {
        depth--;
        if (depth < 0) this.broken = true;
        if (depth === 2 && ch === CLOSE_OBJ && this.region === 'chips' && (elementStart >= 0 || this.open !== null)) {
          out.push(elementStart >= 0 ? s.slice(elementStart, i + 1) : this.open + s.slice(0, i + 1));
          elementStart = -1;
          this.open = null;
        } else if (depth === 1 && this.region === 'chips') {
          this.region = 'tail';
          tailStart = i;
        }
      }
      i++;
    }
    if (this.region === 'head') {
      this.head = s;
      this.pos = i;
    } else if (this.region === 'chips') {
      if (elementStart >= 0) this.open = s.slice(elementStart);
      else if (this.open !== null) this.open += s;
    } else {
      this.tail += tailStart >= 0 ? s.slice(tailStart) : s;
    }
    this.depth = depth;
    this.inString = inString;
    this.escaped = escaped;
    return out;
  }

  // The document without its chip objects, or null when the text was not
  // one complete document with a "chips" array.
  done() {
    if (this.region !== 'tail' || this.depth !== 0 || this.inString || this.broken) return null;
    try { return JSON.parse(this.head + this.tail); } catch { return null; }
  }
}

// Enough records for a first screen of cards on a large window; the rest come
// with the complete answer.
const EARLY_RECORDS = 60;

// What the page keeps of a chip: what its card, the filters, the header, the
// tabs and the attention list read. The rest of a record (its file list, the
// provenance of each file, the whole info and stock documents: two thirds of
// its text) is read only by the detail panel and the zoomed card, which ask
// the server for that one chip (/api/chip). Ten thousand whole records copied
// to the page would fill its memory.
const LEFT_OUT = new Set(['files', 'file_provenance', 'info', 'stock']);
const pick = (o, keys) => {
  const out = {};
  for (const k of keys) if (o[k] !== undefined) out[k] = o[k];
  return out;
};
export function cardRecord(chip) {
  const out = {};
  for (const k in chip) if (!LEFT_OUT.has(k)) out[k] = chip[k];
  if (isObj(chip.info)) out.info = pick(chip.info, ['summary', 'description']);
  const mouser = isObj(chip.stock) && isObj(chip.stock.mouser) ? chip.stock.mouser : null;
  if (mouser) out.stock = { mouser: pick(mouser, ['stock', 'lifecycle', 'unit_price']) };
  return out;
}

export class LibraryDiff {
  constructor() {
    this.byText = new Map(); // a record's text as the server wrote it -> its MPN
    this.texts = new Map();  // MPN -> that text
    this.order = [];
    this.totals = null;
  }

  // Starts reading one answer; `early(chips)` receives the first records
  // while the rest are still on their way (only while the page has none).
  begin(early) {
    return { splitter: new ChipTextSplitter(), texts: new Map(), byText: new Map(), order: [], changed: [], sent: 0, early: this.texts.size ? null : early };
  }

  // The next piece of the answer's text.
  take(reading, piece) {
    const fresh = [];
    for (const t of reading.splitter.push(piece)) {
      let mpn = this.byText.get(t);
      let chip = null;
      if (mpn === undefined) {
        try { chip = JSON.parse(t); } catch { continue; }
        if (!isObj(chip) || typeof chip.mpn !== 'string') continue;
        mpn = chip.mpn;
      }
      if (reading.texts.has(mpn)) continue;
      reading.texts.set(mpn, t);
      reading.byText.set(t, mpn);
      reading.order.push(mpn);
      if (chip && this.texts.get(mpn) !== t) {
        const card = cardRecord(chip);
        reading.changed.push(card);
        fresh.push(card);
      }
    }
    if (reading.early && fresh.length && reading.sent < EARLY_RECORDS) { reading.early(fresh); reading.sent += fresh.length; }
  }

  // The answer is complete: what changed since the last one.
  finish(reading) {
    const data = reading.splitter.done();
    if (!isObj(data) || !Array.isArray(data.chips)) return { ok: false, error: 'the library answer is not a chip list' };
    const removed = [];
    for (const mpn of this.texts.keys()) if (!reading.texts.has(mpn)) removed.push(mpn);
    const order = reading.order;
    const moved = order.length !== this.order.length || order.some((m, i) => m !== this.order[i]);
    const totals = { total_size: data.total_size, fully_count: data.fully_count, stub_count: data.stub_count };
    const totalsChanged = JSON.stringify(totals) !== JSON.stringify(this.totals);
    this.texts = reading.texts;
    this.byText = reading.byText;
    this.order = order;
    this.totals = totals;
    // Records handed on early are not sent again.
    const changed = reading.sent ? reading.changed.slice(reading.sent) : reading.changed;
    return {
      ok: true,
      same: !reading.changed.length && !removed.length && !moved && !totalsChanged,
      order: moved ? order : null,
      changed,
      removed,
      totals,
    };
  }

  // A whole answer at once: `bytes` its body, `ok`/`status` its HTTP outcome.
  apply(bytes, ok, status) {
    const text = new TextDecoder().decode(bytes);
    if (!ok) {
      let data = null;
      try { data = text ? JSON.parse(text) : null; } catch { data = null; }
      return { ok: false, error: errorText(data, status) };
    }
    const reading = this.begin(null);
    this.take(reading, text);
    return this.finish(reading);
  }
}

// Polls the library: sends back the tag of the last answer, so an unchanged
// library costs a bodiless 304 and nothing else; otherwise the answer goes
// through the diff as it arrives. `force` asks for the whole answer
// regardless; `early(chips)` receives the first records of the first answer.
export class LibraryFeed {
  constructor(url) {
    this.url = url;
    this.diff = new LibraryDiff();
    this.etag = null;
  }

  async poll(force, early) {
    const headers = {};
    if (!force && this.etag) headers['If-None-Match'] = this.etag;
    let res;
    try {
      res = await fetch(this.url, { cache: 'no-store', headers });
    } catch (e) {
      return { ok: false, error: 'network error: ' + (e && e.message || e) };
    }
    if (res.status === 304 && this.etag) return { ok: true, same: true };
    let answer;
    if (!res.ok || !res.body) {
      const bytes = await res.arrayBuffer().catch(() => new ArrayBuffer(0));
      answer = this.diff.apply(bytes, res.ok, res.status);
    } else {
      const reading = this.diff.begin(early);
      const decoder = new TextDecoder();
      const reader = res.body.getReader();
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          this.diff.take(reading, decoder.decode(value, { stream: true }));
        }
        this.diff.take(reading, decoder.decode());
        answer = this.diff.finish(reading);
      } catch (e) {
        answer = { ok: false, error: 'network error: ' + (e && e.message || e) };
      }
    }
    this.etag = answer.ok ? res.headers.get('ETag') : null;
    return answer;
  }
}

// Inside a worker: one feed, polled by the page's messages. The answer's
// bytes arrive and are read here; the page receives only what changed, and
// on the first answer its first records as soon as they are read.
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  let feed = null;
  self.onmessage = async (e) => {
    const { id, url, force } = e.data;
    if (!feed) feed = new LibraryFeed(url);
    let answer;
    const early = (chips) => self.postMessage({ id, early: true, chips });
    try { answer = await feed.poll(force, early); } catch (err) { answer = { ok: false, error: String(err && err.message || err) }; }
    self.postMessage({ id, ...answer });
  };
}
