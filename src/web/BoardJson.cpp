/*
 * Writes the board as JSON by hand into one QByteArray: for each visible group its slot, number,
 * texts, state, shown time and elapsed milliseconds at nowNs, followed by the limit and the
 * colours already turned to JSON by ColorsJson.
 */
#include "web/BoardJson.h"

#include "widgets/ScreenColor.h"
#include <cstdio>

namespace {
// Hidden maps to "waiting" here, but BoardJson skips hidden groups before it gets this far.
const char* stateName(GroupState s)
{
    switch (s) {
    case GroupState::Running: return "running";
    case GroupState::Stopped: return "stopped";
    case GroupState::Waiting:
    case GroupState::Hidden: break;
    }
    return "waiting";
}

QByteArray colorText(Color c)
{
    return '"' + ToQColor(c).name(QColor::HexRgb).toLatin1() + '"';
}
} // namespace

QByteArray JsonString(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == '"' || u == '\\' || u == '<' || u == '>' || u == '&' || u == 0x2028 || u == 0x2029) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(u));
            out += buffer;
        } else {
            out += QString(ch).toUtf8();
        }
    }
    out += '"';
    return out;
}

QByteArray BoardJson(const BoardSnapshot& board, qint64 nowNs)
{
    QByteArray out;
    out.reserve(64 + board.groups.size() * 110 + board.colorsJson.size());
    out += "{\"groups\":[";
    bool first = true;
    for (const Group& g : board.groups) {
        if (g.state == GroupState::Hidden)
            continue;
        qint64 elapsedMs = 0;
        // A running group's time is floored to whole milliseconds and is never negative: a start
        // 2.5 ms after nowNs gives 0. A stopped group reports its seconds times 1000, and a
        // waiting one reports 0.
        if (g.state == GroupState::Running)
            elapsedMs = nowNs > g.startNs ? (nowNs - g.startNs) / 1000000 : 0;
        else if (g.state == GroupState::Stopped)
            elapsedMs = qint64(g.seconds) * 1000;
        const qint32 seconds = g.secondsAt(nowNs);
        out += first ? "{" : ",{";
        first = false;
        out += "\"slot\":" + QByteArray::number(g.slot);
        out += ",\"group\":" + QByteArray::number(g.number);
        out += ",\"text\":" + JsonString(g.text);
        out += ",\"name\":" + JsonString(g.name);
        out += ",\"state\":\"";
        out += stateName(g.state);
        // A waiting group is shown, and judged against the limit, as zero seconds, whatever
        // secondsAt returns.
        out += "\",\"shown\":\"" + FormatTime(g.state == GroupState::Waiting ? 0 : seconds).toLatin1();
        out += "\",\"elapsed_ms\":" + QByteArray::number(elapsedMs);
        out += IsOverLimit(g.state == GroupState::Waiting ? 0 : seconds, board.limitMs) ? ",\"over\":true}"
                                                                                        : ",\"over\":false}";
    }
    out += "],\"limit_ms\":" + QByteArray::number(board.limitMs);
    out += ",\"colors\":";
    // An empty colours text still yields a valid object.
    out += board.colorsJson.isEmpty() ? QByteArray("{}") : board.colorsJson;
    out += '}';
    return out;
}

QByteArray ColorsJson(const BoardColors& c)
{
    return "{\"back\":" + colorText(c.BackColor) + ",\"lines\":" + colorText(c.LineColor)
        + ",\"panel\":" + colorText(c.PnlColor) + ",\"number\":" + colorText(c.NoColor)
        + ",\"running\":" + colorText(c.IngColor) + ",\"waiting\":" + colorText(c.WaitColor) + '}';
}
