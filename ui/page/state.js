// What the page knows and shows: the library, the selection, the filters,
// the views, and the source picks kept in the browser between visits.
import { isObj } from './dom.js';

const PICKS_KEY = 'pw_src_sel';
export const MB = 1024 * 1024;

// ------------------------------------------------------------------ state
export const S = {
  library: null, byMpn: new Map(), firstLoadDone: false, meta: null,
  selected: null, detail: null, detailState: 'none', detailTab: 'actions',
  picks: loadPicks(),
  activeMpn: null, activeStage: '', pendingAutoZoom: null, lastActivity: null,
  projects: null, projectsLoaded: false, projectFilter: null,
  search: '', vendor: '', status: '',
  marks: {}, orientTimer: null,
  view: 'grid', validateTimer: null, autoZoom: false,
  stamp: Date.now(), zoom: null, menu: null, overlays: [],
};

// ------------------------------------------------------------------ source picks (persisted)
function loadPicks() {
  try { const v = JSON.parse(localStorage.getItem(PICKS_KEY) || '{}'); return isObj(v) ? v : {}; } catch { return {}; }
}
export function savePicks() { try { localStorage.setItem(PICKS_KEY, JSON.stringify(S.picks)); } catch { /* private mode */ } }
