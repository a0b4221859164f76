/*
 * Builds the /results hall page as one HTML byte array: a head joined at compile time (the shared
 * start, the title, the shared style and this page's style, the shared body, then this page's bar
 * and list up to the opening tag of the JSON script element), the current results JSON made
 * embeddable, and a tail also joined at compile time (the shared script opening, this page's
 * script, the shared end). At start the page's script reads the embedded JSON, where null means no
 * results yet. It then follows the event stream and fetches /api/results again at each event, one
 * fetch at a time, and redraws only when the text has changed. A row lights up as fresh when its
 * key (room, group, text, stopped, seconds) was not among the rows shown last time, which never
 * happens on the first read.
 */
#include "web/ResultsPage.h"

#include "web/PageParts.h"

namespace {
// The page's own style: it sets --connected and --lost to lighter dot colours for the dark bar.
// Its media query is the same as the narrow test in kScript, which then makes plan() give one
// scrolling list with no fitted font.
constexpr char kStyle[] =
    R"PAGE(:root { --ink: #101418; --paper: #ffffff; --stripe: #eef1f6; --rule: #c9d0da; --head: #12306b; --over: #b00020;
  --first: #f2c230; --second: #c5ccd6; --third: #dca574; --fresh: #fff2a8; --connected: #63d463; --lost: #ff7070; }
body { overflow: hidden; background: var(--paper); color: var(--ink); }
#bar { flex: none; display: flex; align-items: center; gap: 0.8em; padding: 0.2em 0.6em; background: var(--head);
  color: #fff; font-size: clamp(12px, 2.2vh, 26px); min-width: 0; }
#title { flex: 1 1 auto; min-width: 0; margin: 0; font-size: clamp(20px, 5.5vh, 64px); font-weight: bold;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#info { flex: none; display: flex; align-items: center; gap: 0.8em; white-space: nowrap; }
#page:empty, #running:empty { display: none; }
#list { flex: 1; min-height: 0; display: grid; grid-auto-flow: column; column-gap: 1em; padding: 0 0.5em;
  overflow: hidden; line-height: 1.15; }
.row { display: grid; grid-template-columns: 2.2em 5.2em minmax(0, 1fr) auto; column-gap: 0.45em; align-items: center;
  min-width: 0; padding: 0 0.3em; border-bottom: 1px solid var(--rule); white-space: nowrap; }
.row.odd { background: var(--stripe); }
.row.last-pinned { border-bottom: 0.12em solid var(--head); }
.rank { justify-self: end; min-width: 1.5em; padding: 0 0.15em; text-align: center; font-weight: bold;
  font-variant-numeric: tabular-nums; border-radius: 0.2em; }
.r1 .rank { background: var(--first); }
.r2 .rank { background: var(--second); }
.r3 .rank { background: var(--third); }
.num { overflow: hidden; text-overflow: ellipsis; }
.name { overflow: hidden; text-overflow: ellipsis; font-weight: bold; }
.res { display: flex; align-items: center; justify-content: flex-end; gap: 0.3em; }
.time { font-weight: bold; font-variant-numeric: tabular-nums; }
.mark { display: inline-block; min-width: 2.6em; font-size: 0.62em; text-align: center; }
.is-over .time { color: var(--over); }
.is-over .mark { color: #fff; background: var(--over); font-weight: bold; border-radius: 0.25em; padding: 0.1em 0; }
.nonames .row { grid-template-columns: 2.2em minmax(0, 1fr) auto; }
.rooms .row { grid-template-columns: 2.2em 9em minmax(0, 1fr) auto; }
.rooms.nonames .row { grid-template-columns: 2.2em minmax(0, 1fr) auto; }
.nonames .name { display: none; }
.fresh { animation: fresh 4s ease-out; }
@keyframes fresh { from { background: var(--fresh); } to { background: transparent; } }
#empty { grid-row: 1 / -1; grid-column: 1 / -1; align-self: center; justify-self: center; font-size: 6vmin;
  color: #4a5563; }
/* A phone, or any small window: one list that scrolls down, never sideways. */
@media (max-width: 699px), (max-height: 479px) {
  html, body { height: auto; }
  body { overflow-x: hidden; overflow-y: auto; }
  #bar { position: sticky; top: 0; z-index: 1; flex-wrap: wrap; font-size: 14px; row-gap: 0.1em; }
  #title { font-size: 22px; flex-basis: 100%; }
  #bar .hint { display: none; }
  #list { display: block; font-size: 19px; padding: 0; }
  .row { grid-template-columns: 2em 4.6em minmax(0, 1fr) auto; min-height: 2.5em; }
  #empty { font-size: 20px; padding: 2em 0.5em; text-align: center; }
}
)PAGE";

// The bar and list end inside the opening tag of the results script element, so the JSON follows
// directly. The ids title, state, running, page and list are the ones kScript looks up, and the
// shared script adds the key to the board link.
constexpr char kBody[] = R"PAGE(<div id="bar"><h1 id="title">成绩</h1>
<div id="info"><span id="state">连接中…</span><span id="running"></span><span id="page"></span>
<a id="board-link" href="/">计时板</a><span class="hint">点击或按任意键全屏</span></div></div>
<div id="list" role="list" aria-live="polite"></div>
<script id="results" type="application/json">)PAGE";

// plan() first tries one to three columns that hold every row and keeps the largest font; a
// further column must beat it by over 2%. If that font is below 0.56 of the smallest row (h/14, at
// least 34px), it pages instead. Example: a 1200×700 list of 30 named rows. Two columns give about
// 26.1px against a minimum of 28px, so the page shows one column of 14 rows at 28px, with three
// pinned, over 1 + ceil(16/11) = 3 pages: rows 1–14, then 1–3 with 15–25, then 1–3 with 26–30.
constexpr char kScript[] = R"PAGE(  var list = document.getElementById("list");
  var pageInfo = document.getElementById("page");
  var runningInfo = document.getElementById("running");
  var title = document.getElementById("title");
  var rows = [];          // the ranked rows, in rank order
  var seen = null;        // keys of the rows shown so far (null: the results not read yet)
  var fresh = new Map();  // key -> when it appeared
  var page = 0;
  var lastText = null;
  var narrow = window.matchMedia("(max-width: 699px), (max-height: 479px)");

  function keyOf(r) { return (r.room || "") + "|" + r.group + "|" + r.text + "|" + r.stopped + "|" + r.seconds; }
  function contestName(data) {
    if (typeof data.contest === "string") return data.contest;
    if (typeof data.contest_name === "string") return data.contest_name;
    return "";
  }

  // The rows to show and how: every row at the biggest type that fits the
  // window, else pages of rows at the smallest type read across a hall,
  // the first three on every page.
  function plan() {
    var n = rows.length, names = !document.body.classList.contains("nonames");
    if (narrow.matches) return { cols: 1, per: n, font: 0, pages: 1, pinned: 0, cap: n };
    var box = list.getBoundingClientRect(), w = box.width, h = box.height;
    var colEm = (names ? 23 : 14) + (document.body.classList.contains("rooms") ? 4 : 0);         // a column: rank, number, (name,) result, mark, gaps
    var maxRow = h / 6, minRow = Math.max(h / 14, 34);
    var best = null;
    for (var cols = 1; cols <= 3; cols++) {
      var per = Math.max(1, Math.ceil(n / cols));
      var row = Math.min(maxRow, h / per);
      var font = Math.min(row * 0.56, w / cols / colEm);
      if (!best || font > best.font * 1.02) best = { cols: cols, per: per, font: font, pages: 1, pinned: 0, cap: n };
    }
    var minFont = minRow * 0.56;
    if (best.font >= minFont - 0.01) return best;
    var cols = Math.max(1, Math.min(3, Math.floor(w / (colEm * minFont))));
    var per = Math.max(1, Math.floor(h / minRow));
    var cap = cols * per;
    var pinned = cap >= 8 ? 3 : 0;
    var pages = n <= cap ? 1 : 1 + Math.ceil((n - cap) / (cap - pinned));
    return { cols: cols, per: per, font: Math.min(minFont, w / cols / colEm), pages: pages, pinned: pinned, cap: cap };
  }

  function rowElement(r, index, now) {
    var el = document.createElement("div");
    el.setAttribute("role", "listitem");
    var cls = "row" + (index % 2 ? " odd" : "") + (r.rank <= 3 ? " r" + r.rank : "") + (r.over ? " is-over" : "");
    var key = keyOf(r), at = fresh.get(key);
    el.className = cls;
    // A new row lights up for a moment, and goes on fading where it was
    // when the list is drawn again.
    if (at !== undefined && now - at < 4000) {
      el.classList.add("fresh");
      el.style.animationDelay = -(now - at) + "ms";
    }
    function part(cls, text) {
      var s = document.createElement("span"); s.className = cls; s.textContent = text; el.appendChild(s); return s;
    }
    part("rank", String(r.rank));
    part("num", "第" + r.text + "组" + (r.room ? " · " + r.room : ""));
    part("name", r.name || "");
    var res = part("res", "");
    var time = document.createElement("span"); time.className = "time"; time.textContent = r.result;
    var mark = document.createElement("span"); mark.className = "mark"; mark.textContent = r.over ? "超时" : "";
    res.appendChild(time); res.appendChild(mark);
    return el;
  }

  function render() {
    var p = plan(), now = performance.now();
    if (page >= p.pages) page = 0;
    list.textContent = "";
    if (p.font > 0) {
      list.style.fontSize = p.font + "px";
      list.style.gridTemplateColumns = "repeat(" + p.cols + ", minmax(0, 1fr))";
      var row = Math.floor(list.getBoundingClientRect().height / p.per * 100) / 100;
      list.style.gridTemplateRows = "repeat(" + p.per + ", " + row + "px)";
    } else {
      list.style.fontSize = list.style.gridTemplateColumns = list.style.gridTemplateRows = "";
    }
    if (rows.length === 0) {
      var empty = document.createElement("div"); empty.id = "empty"; empty.textContent = seen ? "还没有成绩" : "正在读取成绩…";
      list.appendChild(empty);
    }
    var shown = [];
    if (page === 0) {
      shown = rows.slice(0, p.cap);
    } else {
      var from = p.cap + (page - 1) * (p.cap - p.pinned);
      shown = rows.slice(0, p.pinned).concat(rows.slice(from, from + p.cap - p.pinned));
    }
    shown.forEach(function (r, i) {
      var el = rowElement(r, i, now);
      if (page > 0 && i === p.pinned - 1) el.classList.add("last-pinned");
      list.appendChild(el);
    });
    pageInfo.textContent = p.pages > 1 ? "第 " + (page + 1) + "/" + p.pages + " 页" : "";
  }

  function apply(data) {
    var name = contestName(data);
    title.textContent = name ? name + " · 成绩" : "成绩";
    document.title = (name ? name + " · " : "") + "成绩 · Kelvo并发计时器";
    rows = (data.rows || []).filter(function (r) { return typeof r.rank === "number" && r.rank > 0; });
    var now = performance.now(), keys = new Set();
    rows.forEach(function (r) {
      var k = keyOf(r);
      keys.add(k);
      if (seen && !seen.has(k) && !fresh.has(k)) fresh.set(k, now);
    });
    fresh.forEach(function (at, k) { if (!keys.has(k) || now - at > 4000) fresh.delete(k); });
    seen = keys;
    document.body.classList.toggle("nonames", !rows.some(function (r) { return r.name; }));
    document.body.classList.toggle("rooms", !!data.rooms);
    render();
  }

  // The results are read again at every event (a change on the board, the
  // results read from the journal, the heartbeat); one request at a time.
  var loading = false, again = false;
  function load() {
    if (loading) { again = true; return; }
    loading = true; again = false;
    fetch("/api/results" + query, { cache: "no-store" }).then(function (r) {
      if (r.status === 503) { setTimeout(load, 1000); return null; }
      return r.ok ? r.text() : null;
    }).then(function (text) {
      if (text !== null && text !== lastText) { lastText = text; apply(JSON.parse(text)); }
    }).catch(function () {}).then(function () {
      loading = false;
      if (again) load();
    });
  }

  // Pages turn by themselves.
  setInterval(function () {
    var p = plan();
    if (p.pages > 1) { page = (page + 1) % p.pages; render(); }
  }, 8000);

  window.addEventListener("resize", render);

  var initial = JSON.parse(document.getElementById("results").textContent);
  if (initial) apply(initial);
  else render();
  // At every event (a change on the board, new results, the heartbeat):
  // the groups running now, and the results read again.
  follow(function (board) {
    var running = board.groups.filter(function (g) { return g.state === "running"; }).length;
    runningInfo.textContent = running ? "计时中 " + running + " 组" : "";
    load();
  }, load);
)PAGE";

// The page around the results' JSON: kHead, the JSON, kTail.
constexpr auto kHead = JoinPage(kPageStart, "成绩 · Kelvo并发计时器", kPageStyle, kStyle, kPageBody, kBody);
// kHead ends just after the opening results script tag and kTail begins with its closing tag, so
// ResultsPage only has to put the JSON between them. JoinPage leaves out each literal's NUL.
constexpr auto kTail = JoinPage(kPageScript, kScript, kPageEnd);

// json made safe to stand inside the page's <script> element: <, > and &
// written as \u escapes (they can only be inside JSON strings, where the
// escapes read the same).
QByteArray EmbeddableJson(const QByteArray& json)
{
    // Each escaped character grows from one byte to six, hence the spare room reserved.
    QByteArray out;
    out.reserve(json.size() + 64);
    // Going byte by byte is enough for UTF-8: these three ASCII bytes never occur inside a
    // multibyte sequence, so non-ASCII text passes through unchanged.
    for (const char ch : json) {
        switch (ch) {
        // Escaping < keeps a string that holds </script> from ending the element early.
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += ch; break;
        }
    }
    return out;
}
} // namespace

QByteArray ResultsPage(const QByteArray& resultsJson)
{
    // An empty resultsJson becomes the literal null. The script's initial JSON.parse reads that as
    // no results, so the page shows its loading message and fetches /api/results once the event
    // stream opens.
    const QByteArray json = resultsJson.isEmpty() ? QByteArray("null") : EmbeddableJson(resultsJson);
    QByteArray page;
    // Reserving the exact total avoids reallocating during the three appends.
    page.reserve(kHead.view().size() + json.size() + kTail.view().size());
    page += kHead.view();
    page += json;
    page += kTail.view();
    return page;
}
