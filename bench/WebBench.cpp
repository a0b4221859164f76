// bench_web: what the live web view costs the board and how closely its
// page follows the board, side by side in one run.
//
//   1. The board's own display lateness (24 running timer labels on a real
//      board), its CPU time, with the web view serving a model of 24
//      running groups to no page and to 200 open pages (event streams held
//      by a child process), in alternating rounds. A group is stopped,
//      renumbered and started again every second, so every page is pushed
//      three changes a second as well as the heartbeat.
//   2. Memory per open page: resident set growth when the 200 pages
//      connect, divided by 200.
//   3. In headless Chromium (Debian's chromium; skipped without it): when
//      the page shows each new second of 24 running groups, against the
//      true moment of that second on the board's clock.
//
//   bench_web [--quick]
//   bench_web --clients PORT N SECONDS   (the child: N event streams held open,
//                                         from 127.0.0.2 to 127.0.0.9)
#include "BenchBoard.h"
#include "Summary.h"

#include "board/BoardWindow.h"
#include "model/BoardModel.h"
#include "web/LiveView.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ProgramStyle.h"

#include "support/TestScreens.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace bench;

namespace {

constexpr int kPages = 200;
constexpr int kGroups = 24;

qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The child: N event streams, read and thrown away until SECONDS pass or
// the parent closes its standard input.
int runClients(quint16 port, int n, int seconds)
{
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (int i = 0; i < n; ++i) {
        // From 8 loopback addresses, as pages come from many machines: one
        // address has only its share of the view's places.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + quint32(i % 8));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
            || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return 1;
        const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1))
            return 1;
        fds.push_back({fd, POLLIN, 0});
    }
    const qint64 end = nowNs() + qint64(seconds) * kSecondNs;
    char buffer[16384];
    while (nowNs() < end) {
        if (::poll(fds.data(), fds.size(), 200) < 0)
            return 1;
        if (fds[0].revents)
            return 0; // the parent is done
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents && ::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0)
                return 2;
    }
    return 0;
}

struct Round {
    std::vector<double> lateMs;
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
};

// A model of 24 running groups, one of which goes round stop, renumber,
// start every second.
struct Churn {
    explicit Churn(BoardModel& m) : model(m)
    {
        timer.setInterval(1000);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            model.stop(kGroups);
            ++number;
            model.renumber(kGroups, number, QString::number(number));
            model.start(kGroups);
        });
        timer.start();
    }
    BoardModel& model;
    QTimer timer;
    qint32 number = 1000;
};

Round watchBoard(BoardWindow& board, const QList<CountUpLabel*>& labels, int seconds)
{
    PaintRecorder recorder;
    const qint64 t0 = nowNs();
    for (int i = 0; i < labels.size(); ++i) {
        runUntil(spreadStart(t0, i, int(labels.size())));
        recorder.watch(labels[i], nowNs(), [l = labels[i]] { return l->Caption(); });
        labels[i]->Start();
    }
    runFor(300);
    const qint64 cpu0 = processCpuNs(), wall0 = nowNs();
    runFor(qint64(seconds) * 1000);
    Round r;
    r.cpuNs = processCpuNs() - cpu0;
    r.wallNs = nowNs() - wall0;
    for (CountUpLabel* l : labels) {
        l->removeEventFilter(&recorder);
        stopAndCount(l);
        l->Reset();
    }
    r.lateMs = recorder.lateMs;
    Q_UNUSED(board);
    return r;
}

QString fmt(double v, int prec = 1)
{
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', prec);
}

// When the page in Chromium showed each new second, against its true moment.
struct PageResult {
    Summary lateMs;
    QString why; // not empty: skipped
};

PageResult measurePage(const QString& cdp, quint16 port, const QList<qint64>& startWallMs, int seconds)
{
    PageResult result;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    if (chromium.isEmpty()) {
        result.why = QStringLiteral("chromium is not installed (scripts/install-deps.sh --bench)");
        return result;
    }
    QTemporaryDir profile;
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.start(chromium,
                  {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                   QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-timer-throttling"),
                   QStringLiteral("--disable-renderer-backgrounding"), QStringLiteral("--disable-extensions"),
                   QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--user-data-dir=") + profile.path(),
                   QStringLiteral("--window-size=1920,1080"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    if (!browser.waitForStarted(10000)) {
        result.why = QStringLiteral("chromium did not start");
        return result;
    }
    const auto evalPage = [&](const QString& expr) {
        QProcess p;
        p.start(python, {cdp, profile.path(), QStringLiteral("eval"), expr});
        // The event loop runs meanwhile: the board and the view go on.
        QElapsedTimer t;
        t.start();
        while (p.state() != QProcess::NotRunning && t.elapsed() < 60000)
            runFor(20);
        return p.readAllStandardOutput();
    };
    evalPage(QStringLiteral("window.kelvoShown.length = 0"));
    const qint64 fromMs = QDateTime::currentMSecsSinceEpoch();
    runFor(qint64(seconds) * 1000);
    const QByteArray json = evalPage(QStringLiteral("window.kelvoShown"));
    browser.terminate();
    browser.waitForFinished(10000);

    const QJsonArray log = QJsonDocument::fromJson(json).array();
    if (log.isEmpty()) {
        result.why = QStringLiteral("the page gave no log: ") + QString::fromUtf8(json.left(200));
        return result;
    }
    std::vector<double> late;
    QHash<int, int> last;
    for (const QJsonValue& v : log) {
        const QJsonArray e = v.toArray();
        const qint64 at = e[0].toInteger();
        const int slot = e[1].toInt();
        const int s = secondsOf(e[2].toString());
        // Only a second following the one before it, of a group that runs on.
        if (at >= fromMs && slot >= 1 && slot < kGroups && last.value(slot, -2) == s - 1)
            late.push_back(double(at - (startWallMs[slot - 1] + qint64(s) * 1000)));
        last[slot] = s;
    }
    result.lateMs = summarize(late);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string_view(argv[1]) == "--clients")
        return runClients(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    support::UseTestScreens(); // the board at its natural size
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));
    int roundS = 10, rounds = 3, pageS = 30;
    for (const QString& a : app.arguments().mid(1)) {
        if (a == QLatin1String("--quick")) {
            roundS = 4;
            rounds = 1;
            pageS = 8;
        } else {
            std::fprintf(stderr, "usage: bench_web [--quick]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    auto board = makeBoard(dir.filePath(QStringLiteral("web.ini")));
    const QList<CountUpLabel*> labels = addTimerBoxes(*board, kBoardLabels);

    BoardModel model(Clock::steady());
    QList<qint64> startWallMs;
    for (int i = 1; i <= kGroups; ++i) {
        model.add(i, QString::number(i));
        runFor(1000 / kGroups); // each with a phase of its own
        model.start(i);
        const qint64 lag = (Clock::steady().nowNs() - model.group(i)->startNs) / 1000000;
        startWallMs << QDateTime::currentMSecsSinceEpoch() - lag;
    }
    LiveView view(model, board->Colors);
    if (!view.listen({QHostAddress(QHostAddress::LocalHost)}, 0)) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(view.errorString()));
        return 1;
    }
    Churn churn(model);
    std::printf("bench_web: board of %d running labels; web view on 127.0.0.1:%u serving %d running groups\n",
                kBoardLabels, view.port(), kGroups);

    // Alternating rounds: none, 200 pages, none, 200 pages, ...
    Round none, pages;
    qint64 rssGrowthKb = -1;
    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "round %d/%d: no page\n", r + 1, rounds);
        Round a = watchBoard(*board, labels, roundS);
        none.lateMs.insert(none.lateMs.end(), a.lateMs.begin(), a.lateMs.end());
        none.cpuNs += a.cpuNs;
        none.wallNs += a.wallNs;

        std::fprintf(stderr, "round %d/%d: %d pages\n", r + 1, rounds, kPages);
        const qint64 rss0 = rssKb();
        QProcess clients;
        clients.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--clients"), QString::number(view.port()), QString::number(kPages),
                       QString::number(roundS * 3 + 60)});
        clients.waitForStarted();
        const qint64 deadline = nowNs() + 20 * kSecondNs;
        while (view.connections() < kPages && nowNs() < deadline)
            runFor(50);
        runFor(1500); // every page has had the board and a change
        if (r == 0)
            rssGrowthKb = rssKb() - rss0;
        Round b = watchBoard(*board, labels, roundS);
        pages.lateMs.insert(pages.lateMs.end(), b.lateMs.begin(), b.lateMs.end());
        pages.cpuNs += b.cpuNs;
        pages.wallNs += b.wallNs;
        if (view.connections() < kPages)
            std::fprintf(stderr, "warning: only %d pages were open\n", view.connections());
        clients.closeWriteChannel();
        clients.waitForFinished(10000);
        const qint64 gone = nowNs() + 10 * kSecondNs;
        while (view.connections() > 0 && nowNs() < gone)
            runFor(50);
    }

    std::fprintf(stderr, "page in Chromium, %d s\n", pageS);
    const PageResult page = measurePage(QStringLiteral(KELVO_CDP), view.port(), startWallMs, pageS);

    const Summary n = summarize(none.lateMs), p = summarize(pages.lateMs);
    const double cpuNone = double(none.cpuNs) / double(none.wallNs) * 1000; // ms per s
    const double cpuPages = double(pages.cpuNs) / double(pages.wallNs) * 1000;
    std::printf("\n| case | no page | %d pages | ratio | goal |\n|---|---|---|---|---|\n", kPages);
    std::printf("| board display lateness, median (ms), %zu / %zu seconds shown | %s | %s | %s | <= 3, <= 1.2 x |\n",
                n.n, p.n, qPrintable(fmt(n.median, 2)), qPrintable(fmt(p.median, 2)),
                qPrintable(fmt(p.median / n.median, 2)));
    std::printf("| board display lateness, p99 (ms) | %s | %s | %s | <= 10, <= 1.2 x |\n", qPrintable(fmt(n.p99, 2)),
                qPrintable(fmt(p.p99, 2)), qPrintable(fmt(p.p99 / n.p99, 2)));
    std::printf("| program CPU (ms per s), 24 running | %s | %s | %s | <= 2 x |\n", qPrintable(fmt(cpuNone)),
                qPrintable(fmt(cpuPages)), qPrintable(fmt(cpuPages / cpuNone, 2)));
    std::printf("| memory per open page (RSS growth / %d, KB) | | %s | | <= 64 |\n", kPages,
                qPrintable(fmt(double(rssGrowthKb) / kPages)));
    if (page.why.isEmpty())
        std::printf("| page shown vs the board's second, Chromium, median / max (ms), %zu seconds | | %s / %s | | "
                    "<= 100 / <= 250 |\n",
                    page.lateMs.n, qPrintable(fmt(page.lateMs.median)), qPrintable(fmt(page.lateMs.max)));
    else
        std::printf("| page shown vs the board's second, Chromium | skipped: %s | | | |\n", qPrintable(page.why));
    return 0;
}
