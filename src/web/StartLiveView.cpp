/*
 * Starts the live web view from a ServeSetting and reports on it. StartLiveView refuses a bad key
 * or unreadable setting through one error path, then builds the LiveView, lets the caller prepare
 * it and makes it listen. Only after listening succeeds does NotesOfLiveView turn the addresses
 * actually listened on into lines for standard output and warnings for standard error. The second
 * overload reads the setting itself and skips the prepare step.
 */
#include "web/StartLiveView.h"

#include "system/FileName.h"
#include "system/IniFile.h"
#include "widgets/Dialogs.h"

#include <QNetworkInterface>

#include <cstdio>
#include <sys/stat.h>

namespace {
// Whether users other than the file's owner may read it.
bool othersMayRead(const QString& file)
{
    // A failed stat counts as not readable by others, so a missing key file gives no warning.
    struct stat st { };
    return ::stat(EncodeFileName(file).constData(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
} // namespace

LiveViewNotes NotesOfLiveView(const ServeSetting& setting, const QList<QHostAddress>& listened, quint16 port,
                              const QList<QHostAddress>& machineAddresses)
{
    LiveViewNotes notes;
    for (const QString& url : OpenableUrls(listened, port, setting.key, machineAddresses))
        notes.addresses << QStringLiteral("kelvo-timer: live view at ") + url;
    // The no-key warning needs both conditions: a view reachable only from this machine is not
    // warned about, even without a key.
    if (setting.key.isEmpty() && ReachableFromNetwork(listened))
        notes.warnings
            << QStringLiteral(
                   "kelvo-timer: without a key anyone on the network can read the board and the results at these "
                   "addresses (give one of at least %1 characters with --serve-key).")
                   .arg(MinKeyLength);
    if (!setting.keyFile.isEmpty() && othersMayRead(setting.keyFile))
        notes.warnings << QStringLiteral("kelvo-timer: every user who may read %1 can read the web view's key in "
                                         "it (chmod 600 it: the program keeps the file's mode).")
                              .arg(DisplayFileName(setting.keyFile));
    return notes;
}

std::unique_ptr<LiveView> StartLiveView(const ServeSetting& setting, const BoardModel& model, const BoardColors& colors,
                                        const std::function<void(LiveView&)>& prepare,
                                        const std::function<void(const QString&)>& showError)
{
    if (!setting.on)
        return nullptr;
    // Every refusal goes both to standard error and to a dialog: the caller's showError if given,
    // else the program's ShowError.
    const auto tell = [&](const QString& message) {
        std::fprintf(stderr, "kelvo-timer: %s\n", message.toUtf8().constData());
        if (showError)
            showError(message);
        else
            ShowError(message);
    };
    // The key is checked before the rest of the setting, so a too-short key is the one reported
    // even when the address is also bad.
    if (!setting.keyError.isEmpty()) {
        tell(QStringLiteral("网页视图没有打开：密钥至少要有 %1 个字符。计时板照常运行。").arg(MinKeyLength));
        return nullptr;
    }
    if (!setting.error.isEmpty()) {
        tell(QStringLiteral("网页视图没有打开：%1。计时板照常运行。").arg(setting.error));
        return nullptr;
    }
    auto view = std::make_unique<LiveView>(model, colors);
    view->setHostNames(setting.hostNames);
    // prepare runs before listen, so the view has what the caller gives it before the first client
    // can connect.
    if (prepare)
        prepare(*view);
    if (!view->listen(setting.hosts, setting.port, setting.key)) {
        tell(view->errorString() + QStringLiteral("。计时板照常运行。"));
        return nullptr;
    }
    // Uses the addresses and port the view reports after listening, not the ones asked for in the
    // setting.
    const LiveViewNotes notes =
        NotesOfLiveView(setting, view->addresses(), view->port(), QNetworkInterface::allAddresses());
    for (const QString& line : notes.addresses)
        std::printf("%s\n", line.toUtf8().constData());
    // Flushes the address lines before any warning goes to unbuffered standard error.
    std::fflush(stdout);
    for (const QString& line : notes.warnings)
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return view;
}

std::unique_ptr<LiveView> StartLiveView(const QStringList& arguments, const IniFile& ini, const BoardModel& model,
                                        const BoardColors& colors, const std::function<void(const QString&)>& showError)
{
    return StartLiveView(ReadServeSetting(arguments, &ini), model, colors, {}, showError);
}
