#include "web/StartLiveView.h"

#include "web/ServeSetting.h"
#include "widgets/Dialogs.h"

#include <cstdio>

std::unique_ptr<LiveView> StartLiveView(const QStringList& arguments, const IniFile& ini, const BoardModel& model,
                                        const BoardColors& colors, const std::function<void(const QString&)>& showError)
{
    const ServeSetting setting = ReadServeSetting(arguments, &ini);
    if (!setting.on)
        return nullptr;
    const auto tell = [&](const QString& message) {
        std::fprintf(stderr, "kelvo-timer: %s\n", message.toLocal8Bit().constData());
        if (showError)
            showError(message);
        else
            ShowError(message);
    };
    if (!setting.error.isEmpty()) {
        tell(QStringLiteral("网页视图没有打开：%1。计时板照常运行").arg(setting.error));
        return nullptr;
    }
    auto view = std::make_unique<LiveView>(model, colors);
    if (!view->listen(setting.hosts, setting.port, setting.key)) {
        tell(view->errorString() + QStringLiteral("。计时板照常运行"));
        return nullptr;
    }
    for (const QHostAddress& host : view->addresses())
        std::printf("kelvo-timer: live view at %s\n", ViewUrl(host, view->port()).toUtf8().constData());
    std::fflush(stdout);
    return view;
}
