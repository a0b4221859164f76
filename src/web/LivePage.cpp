/*
 * Builds the live board page from a head and a tail joined at compile time, with the board's JSON
 * placed between them inside a JSON script element. On load the script parses that JSON and hands
 * apply to follow for later boards. apply sets the colour variables and rebuilds the grid only
 * when the list of slots and numbers changes, reusing a cell whose slot keeps its number. It then
 * stores each group together with the moment it arrived. tick counts running groups on locally
 * from elapsed_ms, and layout sizes the grid to the window.
 */
#include "web/LivePage.h"

#include "web/PageParts.h"

namespace {
// Colours come from CSS variables named after ColorsJson's keys (--back, --lines, --panel,
// --number, --running, --waiting), each with a fallback for a board sent without colours. The
// grid's own background shows through the 3px gaps and draws the lines between cells. A name line
// with no text is hidden, and a running count past the limit turns red.
constexpr char kStyle[] = R"PAGE(html, body { overflow: hidden; }
body { background: var(--back, #d4d0c8); cursor: pointer; }
#bar { flex: none; display: flex; align-items: center; gap: 1em; padding: 0.25em 0.6em;
  font-size: clamp(12px, 2vmin, 28px); color: var(--number, #0000ff); }
#bar .title { font-weight: bold; }
#bar > * { white-space: nowrap; }
#bar .hint { margin-left: auto; opacity: 0.7; }
@media (max-width: 599px) { #bar .hint { display: none; } }
#grid { flex: 1; display: grid; gap: 3px; padding: 3px; background: var(--lines, #00ff00); min-height: 0; }
.cell { background: var(--panel, #d4d0c8); display: flex; flex-direction: column; align-items: center;
  justify-content: center; min-width: 0; min-height: 0; overflow: hidden; }
.time { font-weight: bold; line-height: 1; font-variant-numeric: tabular-nums; white-space: nowrap;
  color: var(--waiting, #000000); }
.running .time { color: var(--running, #008000); }
.running.over .time { color: #c00000; }
.name { line-height: 1.2; max-width: 96%; white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
  color: var(--number, #0000ff); }
.name:empty { display: none; }
.foot { display: flex; align-items: center; justify-content: center; gap: 0.35em; max-width: 96%; line-height: 1.1;
  white-space: nowrap; }
.num { overflow: hidden; text-overflow: ellipsis; color: var(--number, #0000ff); }
/* The state in a word, in a badge of its own shape: waiting an outline,
   running and stopped filled, a count past the limit in red. */
.tag { flex: none; font-size: 0.72em; padding: 0.08em 0.35em; border-radius: 0.3em; border: 0.1em solid;
  color: var(--waiting, #000000); }
.running .tag { background: var(--running, #008000); border-color: var(--running, #008000); color: #fff; }
.stopped .tag { background: var(--waiting, #000000); border-color: var(--waiting, #000000); color: var(--panel, #d4d0c8); }
.over .tag { background: #c00000; border-color: #c00000; color: #fff; font-weight: bold; }
.filler { background: var(--back, #d4d0c8); }
#empty { grid-column: 1 / -1; display: flex; align-items: center; justify-content: center;
  background: var(--panel, #d4d0c8); color: var(--number, #0000ff); font-size: 5vmin; }
)PAGE";

// Ends with an open JSON script element: the board's JSON follows it directly. JsonString escapes
// <, > and &, so a team name cannot end the element early.
constexpr char kBody[] = R"PAGE(<div id="bar"><span class="title">Kelvo并发计时器</span><span id="state">连接中…</span>
<a id="results-link" href="/results">成绩榜</a><span class="hint">点击或按任意键全屏</span></div>
<div id="grid"></div>
<script id="board" type="application/json">)PAGE";

// tick counts each running cell as elapsed_ms plus the time since its board arrived, then sleeps
// until the nearest cell's next whole second. Example: elapsed_ms 3012 received 400 ms ago gives
// 3412, shown as 0:03, with the next tick 588 ms later. A cell is marked over once its whole
// seconds times 1000 exceed limit_ms; with a limit of 300000 that happens at 301000 ms. layout
// keeps the first column count with the largest font: four cells in 1200 by 600 give 165px at two
// columns against 117.6px at three.
constexpr char kScript[] = R"PAGE(  var grid = document.getElementById("grid");
  var cells = new Map();   // slot -> {el, num, name, time, foot, tag, g, at, shown}
  var limitMs = 0;         // the contest's time limit, 0 for none
  var order = null;        // the slots shown, in order, with their numbers
  var timer = 0;
  // What the page showed and when (for those who measure it): [Date.now(), slot, text].
  var log = window.kelvoShown = [];

  function fmt(s) {
    var neg = s < 0; if (neg) s = -s;
    var m = Math.floor(s / 60), r = s % 60;
    return (neg ? "-" : "") + m + ":" + (r < 10 ? "0" : "") + r;
  }
  function show(c, text) {
    if (c.shown === text) return;
    c.shown = text;
    c.time.textContent = text;
    if (log.length >= 5000) log.splice(0, 1000);
    log.push([Date.now(), c.g.slot, text]);
  }
  // The state as a word as well as a colour: 等待, 计时, 已停, and 超时 for a
  // count past the limit (已停·超时 for a result past it).
  function mark(c, over) {
    var st = c.g.state;
    c.el.className = "cell " + st + (over ? " over" : "");
    c.el.dataset.state = st;
    var word = st === "running" ? (over ? "超时" : "计时") : st === "stopped" ? (over ? "已停·超时" : "已停") : "等待";
    if (c.tag.textContent !== word) c.tag.textContent = word;
  }
  function tick() {
    clearTimeout(timer);
    var now = performance.now(), next = 1000;
    cells.forEach(function (c) {
      if (c.g.state !== "running") return;
      var ms = c.g.elapsed_ms + (now - c.at);
      show(c, fmt(Math.floor(ms / 1000)));
      mark(c, limitMs > 0 && Math.floor(ms / 1000) * 1000 > limitMs);
      next = Math.min(next, 1000 - (ms % 1000));
    });
    timer = setTimeout(tick, Math.max(1, Math.ceil(next)));
  }
  function layout() {
    var n = Math.max(cells.size, 1);
    var w = grid.clientWidth, h = grid.clientHeight;
    var best = { size: 0, cols: 1, rows: 1 };
    for (var cols = 1; cols <= n; cols++) {
      var rows = Math.ceil(n / cols);
      var cw = w / cols, ch = h / rows;
      var size = Math.min(ch * 0.55, cw / 3.4);  // "12:34" in bold digits
      if (size > best.size) best = { size: size, cols: cols, rows: rows };
    }
    grid.style.gridTemplateColumns = "repeat(" + best.cols + ", minmax(0, 1fr))";
    grid.style.gridTemplateRows = "repeat(" + best.rows + ", minmax(0, 1fr))";
    // The cells left over in the last row take the board's background.
    grid.querySelectorAll(".filler").forEach(function (f) { f.remove(); });
    for (var k = cells.size; cells.size > 0 && k < best.cols * best.rows; k++) {
      var filler = document.createElement("div"); filler.className = "filler"; grid.appendChild(filler);
    }
    var size = Math.max(best.size, 8);
    grid.style.setProperty("font-size", size + "px");
    cells.forEach(function (c) {
      c.time.style.fontSize = size + "px";
      c.foot.style.fontSize = Math.max(size * 0.36, 10) + "px";
      c.name.style.fontSize = Math.max(size * 0.22, 10) + "px";
    });
  }
  function apply(board) {
    var now = performance.now();
    var colors = board.colors || {};
    for (var k in colors) document.body.style.setProperty("--" + k, colors[k]);
    limitMs = board.limit_ms || 0;
    var wanted = board.groups.map(function (g) { return g.slot + "=" + g.text; }).join(",");
    if (wanted !== order) {
      order = wanted;
      grid.textContent = "";
      var old = cells;
      cells = new Map();
      board.groups.forEach(function (g) {
        var c = old.get(g.slot);
        if (!c || c.g.text !== g.text) {
          var el = document.createElement("div");
          el.className = "cell";
          var time = document.createElement("div"); time.className = "time";
          var foot = document.createElement("div"); foot.className = "foot";
          var num = document.createElement("span"); num.className = "num";
          var tag = document.createElement("span"); tag.className = "tag";
          var name = document.createElement("div"); name.className = "name";
          foot.appendChild(num); foot.appendChild(tag);
          el.appendChild(name); el.appendChild(time); el.appendChild(foot);
          c = { el: el, num: num, name: name, time: time, foot: foot, tag: tag, g: g, at: now, shown: null };
        }
        c.el.dataset.slot = g.slot;
        c.num.textContent = "第" + g.text + "组";
        grid.appendChild(c.el);
        cells.set(g.slot, c);
      });
      if (board.groups.length === 0) {
        var empty = document.createElement("div"); empty.id = "empty"; empty.textContent = "还没有组";
        grid.appendChild(empty);
      }
      layout();
    }
    board.groups.forEach(function (g) {
      var c = cells.get(g.slot);
      c.g = g; c.at = now;
      mark(c, !!g.over && g.state !== "waiting");
      c.name.textContent = g.name || "";
      if (g.state !== "running") show(c, g.shown);
    });
    tick();
  }
  window.addEventListener("resize", layout);

  apply(JSON.parse(document.getElementById("board").textContent));
  follow(apply);
)PAGE";

// The page around the board's JSON: kHead, the JSON, kTail.
constexpr auto kHead = JoinPage(kPageStart, "Kelvo并发计时器 · 实时", kPageStyle, kStyle, kPageBody, kBody);
// Both kHead and kTail are constant expressions, so they are joined once at compile time; a
// request only copies them.
constexpr auto kTail = JoinPage(kPageScript, kScript, kPageEnd);
} // namespace

// The three pieces are appended into one buffer reserved to their exact total, so the page is
// built without growing the buffer. boardJson goes inside the script element unchanged, so it must
// be output of BoardJson.
QByteArray LivePage(const QByteArray& boardJson)
{
    QByteArray page;
    page.reserve(kHead.view().size() + boardJson.size() + kTail.view().size());
    page += kHead.view();
    page += boardJson;
    page += kTail.view();
    return page;
}
