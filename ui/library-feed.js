// Polls /api/library and turns each answer into what changed since the one
// before: the records that differ (keyed by MPN, compared by their whole
// text), the MPNs that are gone, the new order when it moved, and the totals.
// The page runs it in a worker so a library of a thousand chips is fetched,
// parsed and compared off the thread that draws and answers the user; where
// no worker can start, the page uses the same classes directly.

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The error words of an answer that is not a library: its `error`, else the
// HTTP status.
function errorText(data, status) {
  if (isObj(data) && data.error !== undefined && data.error !== null) {
    return typeof data.error === 'string' ? data.error : JSON.stringify(data.error);
  }
  return `HTTP ${status}`;
}

export class LibraryDiff {
  constructor() {
    this.texts = new Map(); // MPN -> the record's JSON text
    this.order = [];
    this.totals = null;
  }

  // `bytes`: the answer's body; `ok`/`status`: its HTTP outcome.
  apply(bytes, ok, status) {
    const text = new TextDecoder().decode(bytes);
    let data = null;
    try { data = text ? JSON.parse(text) : null; } catch { data = null; }
    if (!ok) return { ok: false, error: errorText(data, status) };
    if (!isObj(data) || !Array.isArray(data.chips)) return { ok: false, error: 'the library answer is not a chip list' };

    const texts = new Map();
    const order = [];
    const changed = [];
    for (const chip of data.chips) {
      if (!isObj(chip) || typeof chip.mpn !== 'string' || texts.has(chip.mpn)) continue;
      const t = JSON.stringify(chip);
      texts.set(chip.mpn, t);
      order.push(chip.mpn);
      if (this.texts.get(chip.mpn) !== t) changed.push(chip);
    }
    const removed = [];
    for (const mpn of this.texts.keys()) if (!texts.has(mpn)) removed.push(mpn);
    const moved = order.length !== this.order.length || order.some((m, i) => m !== this.order[i]);
    const totals = { total_size: data.total_size, fully_count: data.fully_count, stub_count: data.stub_count };
    const totalsChanged = JSON.stringify(totals) !== JSON.stringify(this.totals);
    this.texts = texts;
    this.order = order;
    this.totals = totals;
    return {
      ok: true,
      same: !changed.length && !removed.length && !moved && !totalsChanged,
      order: moved ? order : null,
      changed,
      removed,
      totals,
    };
  }
}

// Polls the library: sends back the tag of the last answer, so an unchanged
// library costs a bodiless 304 and nothing else; otherwise the answer goes
// through the diff. `force` asks for the whole answer regardless.
export class LibraryFeed {
  constructor(url) {
    this.url = url;
    this.diff = new LibraryDiff();
    this.etag = null;
  }

  async poll(force) {
    const headers = {};
    if (!force && this.etag) headers['If-None-Match'] = this.etag;
    let res;
    try {
      res = await fetch(this.url, { cache: 'no-store', headers });
    } catch (e) {
      return { ok: false, error: 'network error: ' + (e && e.message || e) };
    }
    if (res.status === 304 && this.etag) return { ok: true, same: true };
    const bytes = await res.arrayBuffer().catch(() => new ArrayBuffer(0));
    const answer = this.diff.apply(bytes, res.ok, res.status);
    this.etag = answer.ok ? res.headers.get('ETag') : null;
    return answer;
  }
}

// Inside a worker: one feed, polled by the page's messages. The answer's
// bytes arrive and are parsed here; the page receives only what changed.
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  let feed = null;
  self.onmessage = async (e) => {
    const { id, url, force } = e.data;
    if (!feed) feed = new LibraryFeed(url);
    let answer;
    try { answer = await feed.poll(force); } catch (err) { answer = { ok: false, error: String(err && err.message || err) }; }
    self.postMessage({ id, ...answer });
  };
}
