/*
 * Configures the running application's look: the classic control style with its own palette, a
 * 12-pixel default font whose requested names are mapped to installed faces, and Qt's dialog texts
 * in Simplified Chinese. SetupApplication installs the font substitutions before setting the
 * default font, so the requested name already resolves when the font is made, and it stores the
 * title that ProgramTitle returns. DisplayAvailable reads only environment variables.
 */
#include "widgets/ProgramStyle.h"

#include "widgets/Dialogs.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace {
// Keeps the candidates that the font database lists, compared ignoring case, in the candidates'
// own order, so the first one found is the first substitute tried; the result is empty when none
// is installed.
QStringList installed(const QStringList& candidates)
{
    const QStringList families = QFontDatabase::families();
    QStringList found;
    for (const QString& c : candidates)
        if (families.contains(c, Qt::CaseInsensitive))
            found << c;
    return found;
}
} // namespace

void InstallFontSubstitutions()
{
    // Each requested name maps to the installed faces of its list, in list order; the serif name
    // falls back to the sans faces after its own, so it still resolves where only sans faces are
    // installed.
    const QStringList cjkSans{QStringLiteral("Microsoft YaHei"),    QStringLiteral("WenQuanYi Micro Hei"),
                              QStringLiteral("Noto Sans CJK SC"),   QStringLiteral("Noto Sans SC"),
                              QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Zen Hei"),
                              QStringLiteral("Droid Sans Fallback")};
    const QStringList cjkSerif{QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("Noto Serif CJK SC"),
                               QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB")};
    const QStringList latin{QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                            QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")};

    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), installed(cjkSans));
    QFont::insertSubstitutions(QStringLiteral("宋体"), installed(cjkSerif + cjkSans));
    QFont::insertSubstitutions(QStringLiteral("Arail"), installed(latin));
}

namespace {
// Held in a function-local static that SetupApplication writes and ProgramTitle reads; it is empty
// until SetupApplication has run.
QString& programTitle()
{
    static QString title;
    return title;
}
} // namespace

// A pixel size keeps text the same number of device-independent pixels whatever the screen's dots
// per inch; antialiasing is preferred so large digits are drawn smoothed.
QFont PixelFont(const QString& family, int pixels, bool bold)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void SetupApplication(QApplication& app, const QString& title)
{
    // When the style is not available the factory returns null, and the default style and palette
    // stay.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        QApplication::setStyle(classic);
        QApplication::setPalette(classic->standardPalette());
    }
    InstallFontSubstitutions();
    QApplication::setFont(PixelFont(QStringLiteral("宋体"), 12));

    // Parented to the application, which owns it whether or not it loads; it is installed only
    // when the Chinese qtbase translation is found in Qt's translations directory, otherwise Qt's
    // dialogs keep their built-in texts.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    // Kept apart from Qt's application display name, which Qt would append
    // to every window's title on X11 and Wayland ("选项 — ..."): each title
    // bar reads its own caption alone.
    programTitle() = title;
}

QString ProgramTitle()
{
    return programTitle();
}

bool DisplayAvailable()
{
    // Example: QT_QPA_PLATFORM=offscreen gives true with no display variables; unset or xcb needs
    // DISPLAY or WAYLAND_DISPLAY; the prefix test also sends variants such as wayland-egl on to
    // the display check.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, vnc, ...: no desktop needed
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}
