#pragma once
// What the web view's pages have in common, written once: each page is one
// self-contained HTML file joined at compile time from these parts and its
// own, around the JSON it starts from:
//   kPageStart, title, kPageStyle, the page's style, kPageBody, the page's
//   bar and body up to its <script type="application/json"> ... the JSON ...
//   kPageScript, the page's script, kPageEnd.
// The page's bar holds a #state (the connection in a word and a dot), its
// links (a, given without the key) and a .hint that full screen hides.
// The page's script runs inside the function kPageScript opens, with these
// at hand:
//   query              "?key=..." when the page was opened with a key, else
//                      "": for the page's own requests (the links in #bar
//                      carry it already)
//   follow(onEvent, onOpen)
//                      from then on the page follows /events: onEvent(board)
//                      with the board of every event, onOpen() whenever a
//                      connection opens; #state says whether it is connected.
//                      It reconnects by itself after a program restart and
//                      when the connection goes quiet.
// A click or a key, other than on a link, switches full screen.
#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstddef>

// A text joined at compile time.
template <std::size_t Size>
struct PageText {
    std::array<char, Size> chars{};
    constexpr QByteArrayView view() const { return QByteArrayView(chars.data(), qsizetype(Size)); }
};

// The string literals parts, one after the other (without their NULs).
template <std::size_t... N>
constexpr auto JoinPage(const char (&... parts)[N])
{
    PageText<(N + ... + 0) - sizeof...(N)> out;
    std::size_t at = 0;
    ((std::copy_n(parts, N - 1, out.chars.begin() + at), at += N - 1), ...);
    return out;
}

inline constexpr char kPageStart[] = R"PAGE(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)PAGE";

// The connection's dot is --connected when it is up and --lost when not
// (a page with a dark bar gives lighter ones).
inline constexpr char kPageStyle[] = R"PAGE(</title>
<style>
html, body { margin: 0; height: 100%; }
body { display: flex; flex-direction: column;
  font-family: "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Microsoft YaHei", "PingFang SC", sans-serif; }
#state::before { content: "●"; margin-right: 0.3em; color: var(--connected, #1a8f1a); }
#state.lost::before { color: var(--lost, #c0392b); }
#bar a { color: inherit; }
:fullscreen #bar .hint { display: none; }
)PAGE";

inline constexpr char kPageBody[] = R"PAGE(</style>
</head>
<body>
)PAGE";

inline constexpr char kPageScript[] = R"PAGE(</script>
<script>
"use strict";
(function () {
  var key = new URLSearchParams(location.search).get("key");
  var query = key ? "?key=" + encodeURIComponent(key) : "";
  document.querySelectorAll("#bar a").forEach(function (a) { a.href = a.getAttribute("href") + query; });

  function follow(onEvent, onOpen) {
    var state = document.getElementById("state");
    var events = null;
    var lastMessage = performance.now();
    function connected(yes) {
      state.textContent = yes ? "已连接" : "连接中断，正在重连…";
      state.className = yes ? "" : "lost";
    }
    function connect() {
      if (events) events.close();
      events = new EventSource("/events" + query);
      events.onopen = function () { connected(true); if (onOpen) onOpen(); };
      events.onmessage = function (e) {
        lastMessage = performance.now();
        connected(true);
        onEvent(JSON.parse(e.data));
      };
      events.onerror = function () {
        connected(false);
        // The browser tries again by itself unless the answer was not an
        // event stream (a program restarting, a proxy): then so do we.
        if (events.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
      };
    }
    // A connection that went quiet (a sleeping laptop, a changed network) is
    // dropped: the program sends the board at least every ten seconds.
    setInterval(function () {
      if (performance.now() - lastMessage > 25000) { lastMessage = performance.now(); connected(false); connect(); }
    }, 5000);
    connected(false);
    state.textContent = "连接中…";
    connect();
  }

  function fullScreen() {
    if (document.fullscreenElement) { if (document.exitFullscreen) document.exitFullscreen(); }
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(function () {});
  }
  document.addEventListener("click", function (e) { if (!e.target.closest("a")) fullScreen(); });
  document.addEventListener("keydown", function (e) {
    if (e.key === "Escape" || e.key === "Shift" || e.key === "Control" || e.key === "Alt" || e.key === "Meta"
        || e.key === "Tab" || e.target.closest("a")) return;   // the keyboard reaches the links
    fullScreen();
  });

)PAGE";

inline constexpr char kPageEnd[] = R"PAGE(})();
</script>
</body>
</html>
)PAGE";
