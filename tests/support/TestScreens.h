#pragma once
// The screens of Qt's offscreen platform for the widget tests and the
// benchmarks. Left alone, that platform has one screen of 800 x 800, on
// which the board would be scaled down to fit. Here it has a large primary
// screen (1920 x 1080, on which the board is at its natural size) and, to
// its right, the small screens a board must fit, side by side. Sizes are in
// logical pixels (multiplied by QT_SCALE_FACTOR).
//
// Call UseTestScreens() before the application is made: it changes nothing
// unless QT_QPA_PLATFORM is "offscreen".
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QRect>
#include <QTemporaryFile>

#include <memory>

namespace support {

struct TestScreen {
    const char* name;
    QRect geometry;
};

inline const QList<TestScreen>& TestScreens()
{
    static const QList<TestScreen> screens{
        {"large", {0, 0, 1920, 1080}},      {"1366x768", {1920, 0, 1366, 768}}, {"1280x800", {3286, 0, 1280, 800}},
        {"1280x720", {4566, 0, 1280, 720}}, {"1024x768", {5846, 0, 1024, 768}},
    };
    return screens;
}

inline void UseTestScreens()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    bool ok = false;
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1;
    QByteArray json = R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, "screens": [)";
    for (const TestScreen& s : TestScreens()) {
        const QRect g = s.geometry;
        json += QStringLiteral(R"(%1{"name": "%2", "x": %3, "y": %4, "width": %5, "height": %6, "logicalDpi": 96})")
                    .arg(s.name == TestScreens().front().name ? QString() : QStringLiteral(", "))
                    .arg(QLatin1String(s.name))
                    .arg(qRound(g.x() * scale))
                    .arg(qRound(g.y() * scale))
                    .arg(qRound(g.width() * scale))
                    .arg(qRound(g.height() * scale))
                    .toUtf8();
    }
    json += "]}";
    // Read as the platform starts; kept until the process ends.
    static std::unique_ptr<QTemporaryFile> file;
    file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kelvo-screens-XXXXXX.json"));
    if (!file->open() || file->write(json) != json.size() || !file->flush())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file->fileName()));
}

} // namespace support
