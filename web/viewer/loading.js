// The order in which the grid's thumbnails load. Those in view are asked for first, at high
// priority; the rest of the page is asked for, lazily and at low priority, once those are in and
// the browser is idle (or as soon as it is scrolled to), so it never holds the visible ones back
// on the browser's few connections. Once the grid has been shown for a moment and the browser is
// idle, the next page's thumbnails are fetched ahead, a few at a time, so that paging on shows them
// at once. A new grid stops all that and lets go of the pictures the previous one still had on
// their way.
const AHEAD_AT_ONCE = 3;            // prefetches in flight together
const AHEAD_DELAY_MS = 350;         // a grid shown this long is read, not typed through: fetch ahead
const AHEAD_IDLE_TIMEOUT_MS = 2000; // the longest wait for an idle moment before prefetching
// How many cards of a grid are likely in view before the browser has laid it out: as many as the
// last grid had (the window and the density rarely change between two grids).
const FIRST_GUESS_IN_VIEW = 24;
const ahead = { token: 0, grid: [], images: [], urls: [], inView: FIRST_GUESS_IN_VIEW, observer: null };

// True for the cards that are asked for at once, while the grid is built: those likely in view.
function likelyInView(index) {
  return index < ahead.inView;
}

// Gives a grid's thumbnail its picture: at once when it is likely in view, else once those in view
// are in (see orderThumbnails).
function setThumbnail(img, index, url) {
  const now = likelyInView(index);
  img.loading = now ? "eager" : "lazy";
  img.fetchPriority = now ? "high" : "low";
  if (now) img.src = url;
  else img.dataset.src = url;
}

// Asks for a held-back thumbnail's picture.
function release(img) {
  const url = img.dataset.src;
  if (!url) return;
  delete img.dataset.src;
  img.src = url;
}

// Stops the pictures still on their way for the previous grid and its prefetches, so that they do
// not hold connections the new grid needs.
function dropPrevious() {
  for (const img of [...ahead.grid, ...ahead.images]) if (!img.complete) img.removeAttribute("src");
  ahead.grid = [];
  ahead.images = [];
}

// Called once a new grid is in the page. The thumbnails in view are found by an intersection
// observer, after the browser's own layout (asking for positions here would force one more); they
// load now, at high priority, the others once they are in. nextURLs are the thumbnails of the page
// after this one, fetched ahead after that.
function orderThumbnails(imgs, nextURLs) {
  const token = ++ahead.token;
  // The previous grid's pictures and prefetches are let go only now that the new grid has asked for
  // its own: one it shares with them keeps loading.
  dropPrevious();
  ahead.grid = imgs;
  ahead.urls = nextURLs;
  // The cards are kept from grid to grid: the last grid's observer lets go of them.
  if (ahead.observer) ahead.observer.disconnect();
  ahead.observer = null;
  if (!imgs.length) return;
  const cards = new Map(imgs.map((img) => [img.closest(".card") || img, img]));
  const current = () => token === ahead.token;
  let first = true;
  const observer = new IntersectionObserver((records) => {
    if (!current()) {
      observer.disconnect();
      return;
    }
    const shown = records.filter((r) => r.isIntersecting).map((r) => cards.get(r.target));
    for (const img of shown) {
      img.fetchPriority = "high";
      img.loading = "eager";
      release(img);
    }
    if (!first) return;  // later records: cards scrolled to, asked for above
    first = false;
    if (shown.length) ahead.inView = shown.length;
    const pending = shown.filter((img) => !img.complete);
    let left = pending.length;
    // The rest of the page is asked for once the browser is idle: when a keystroke follows at once,
    // neither that work nor those requests come before the next grid's pictures.
    const releaseRest = () => {
      if (!current()) return;
      observer.disconnect();
      for (const img of imgs) release(img);
    };
    const settled = () => {
      if (!current()) return;
      thumbnailsInViewSettled();
      idle(releaseRest);
      idle(finishSorting);  // the whole list, in order, for paging on and searching
      setTimeout(() => { if (current()) idle(() => fetchAhead(token)); }, AHEAD_DELAY_MS);
    };
    for (const img of pending) {
      const done = () => { if (--left === 0) settled(); };
      img.addEventListener("load", done, { once: true });
      img.addEventListener("error", done, { once: true });
    }
    if (left === 0) settled();
  }, { root: $("scrollRegion") });
  ahead.observer = observer;
  for (const card of cards.keys()) observer.observe(card);
  // The observer first reports after the browser's first frame of the grid, which comes only once
  // the answers of the thumbnails asked for at once have been handled: a card in view beyond the
  // guess would wait for all of them. So the grid is laid out here instead, right after those
  // requests have gone out (the frame then finds the layout done), and the rest in view is asked
  // for at once.
  if (imgs.some((img) => img.dataset.src)) queueMicrotask(() => {
    if (!current()) return;
    const view = $("scrollRegion").getBoundingClientRect();
    for (const [card, img] of cards) {
      if (!img.dataset.src) continue;
      const r = card.getBoundingClientRect();
      if (r.bottom > view.top && r.top < view.bottom) {
        img.fetchPriority = "high";
        img.loading = "eager";
        release(img);
      }
    }
  });
}

function idle(fn) {
  if ("requestIdleCallback" in window) requestIdleCallback(fn, { timeout: AHEAD_IDLE_TIMEOUT_MS });
  else setTimeout(fn, 0);
}

// Loads the next page's thumbnails into the browser's cache, AHEAD_AT_ONCE at a time, while the
// grid that asked for them is still the one shown.
function fetchAhead(token) {
  let next = 0;
  const step = () => {
    if (token !== ahead.token || next >= ahead.urls.length) return;
    const img = new Image();
    img.fetchPriority = "low";
    img.decoding = "async";
    ahead.images.push(img);
    const done = () => step();
    img.addEventListener("load", done, { once: true });
    img.addEventListener("error", done, { once: true });
    img.src = ahead.urls[next++];
  };
  for (let i = 0; i < AHEAD_AT_ONCE; i++) step();
}
