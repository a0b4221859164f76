/*
 * Tests OptionsDialog, which loads six colours from the [SYS] section of timer.ini into colour
 * fields and, on confirm, writes them back and copies them into the BoardColors it was given. Most
 * tests run the dialog modally through runDialog, whose callback acts inside the dialog's loop,
 * then check the fields, Confirmed, the target and the file's bytes. Cases cover fixed geometry
 * and tab order, defaults on a first run, odd stored values, a file left untouched when nothing
 * changed, closing or Escape without storing, choosing in the grid, and writes refused by
 * permissions, a FIFO, a large file, a lock held by a helper process or a read-only program
 * folder.
 */
#include "support/HelperProcess.h"
#include "support/TestSupport.h"

#include "board/OptionsDialog.h"
#include "settings/TimerIni.h"
#include "widgets/ColorEdit.h"

#include <QLabel>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>

using namespace support;

namespace {
// The exact bytes a default store writes: the [SYS] header and six keys in a fixed order, values
// in signed decimal, CRLF line ends.
const QByteArray kDefaultsFile = "[SYS]\r\nBackColor=-16777201\r\nLineColor=65280\r\nIngColor=32768\r\n"
                                 "NoColor=16711680\r\nWaitColor=0\r\nPnlColor=-16777201\r\n";

// Shows the dialog modally and lets act operate it from inside its loop.
void runDialog(OptionsDialog& dialog, std::function<void(OptionsDialog*)> act)
{
    // The handler is set up before exec, which does not return until the dialog ends; ran stays
    // false, failing the QVERIFY, if act never ran.
    auto ran = whenModal<OptionsDialog>(std::move(act));
    dialog.exec();
    QVERIFY(*ran);
}

void pressKey(OptionsDialog* dialog, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Keys go to the focus widget as the window system would send them, or to the dialog when
    // nothing has focus.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key, mods);
}
} // namespace

// No board fixture: each test builds its own dialog over ini() or over a file in its own temporary
// folder.
class OptionsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString ini() const { return dir.filePath("timer.ini"); }

private slots:
    // Removing the file makes each test a first run unless it writes one itself.
    void init() { QFile::remove(ini()); }

    void layout()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        QCOMPARE(d.windowTitle(), QString("选项"));
        // Fixed size, with a close button but no help or maximise button.
        QCOMPARE(d.size(), QSize(309, 171));
        QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!(d.windowFlags() & Qt::WindowMaximizeButtonHint));
        const struct {
            QWidget* w;
            QRect r;
            const char* text;
        } controls[] = {
            {d.backLabel, {28, 16, 36, 12}, "背景色"},      {d.backField, {68, 12, 69, 20}, nullptr},
            {d.panelLabel, {160, 16, 48, 12}, "小框底色"},  {d.panelField, {212, 12, 69, 20}, nullptr},
            {d.lineLabel, {16, 52, 48, 12}, "网格颜色"},    {d.lineField, {68, 48, 69, 20}, nullptr},
            {d.numberLabel, {160, 52, 48, 12}, "序号颜色"}, {d.numberField, {212, 48, 69, 20}, nullptr},
            {d.runningLabel, {16, 88, 48, 12}, "计时颜色"}, {d.runningField, {68, 84, 69, 20}, nullptr},
            {d.idleLabel, {148, 88, 60, 12}, "非计时颜色"}, {d.idleField, {212, 84, 69, 20}, nullptr},
            {d.okButton, {123, 136, 75, 25}, "确定"},
        };
        for (const auto& c : controls) {
            QCOMPARE(c.w->geometry(), c.r);
            // Only labels have their text checked; the fields' rows carry nullptr.
            if (auto* label = qobject_cast<QLabel*>(c.w))
                QCOMPARE(label->text(), QString::fromUtf8(c.text));
        }
        QCOMPARE(d.okButton->text(), QString("确定"));
        QVERIFY(d.okButton->isDefault());
    }

    // The default button is drawn as large as it is: its black frame runs
    // along all four edges of its 75 x 25, nothing beyond.
    void okButtonIsDrawnWhole()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QImage img = d.grab().toImage();
        const QRect b = d.okButton->geometry();
        // The edge pixel at each side's midpoint must be the palette's Shadow colour, and the
        // pixel just outside it the Window colour.
        const QColor frame = d.palette().color(QPalette::Shadow), face = d.palette().color(QPalette::Window);
        const int midX = b.center().x(), midY = b.center().y();
        QCOMPARE(img.pixelColor(b.left(), midY), frame);
        QCOMPARE(img.pixelColor(b.right(), midY), frame);
        QCOMPARE(img.pixelColor(midX, b.top()), frame);
        QCOMPARE(img.pixelColor(midX, b.bottom()), frame);
        QCOMPARE(img.pixelColor(b.left() - 1, midY), face);
        QCOMPARE(img.pixelColor(b.right() + 1, midY), face);
        QCOMPARE(img.pixelColor(midX, b.top() - 1), face);
        QCOMPARE(img.pixelColor(midX, b.bottom() + 1), face);
    }

    void firstRunShowsTheDefaultsAndEnterStoresThem()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        QVERIFY(!QFile::exists(ini())); // creating the dialog writes nothing
        BoardColors shown;
        runDialog(d, [&](OptionsDialog* dlg) {
            shown = dlg->Selected();
            // The focus starts on lineField, not on the first field in the layout.
            QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(dlg->lineField));
            pressKey(dlg, Qt::Key_Return);
        });
        // shown is read before the confirm, so it holds what was loaded.
        QCOMPARE(shown, DefaultColors());
        QCOMPARE(d.backField->SelectedColor(), Color(0xFF00000Fu));
        QCOMPARE(d.lineField->SelectedColor(), Color(0x00FF00));
        QCOMPARE(d.numberField->SelectedColor(), Color(0xFF0000));
        QCOMPARE(d.runningField->SelectedColor(), Color(0x008000));
        QCOMPARE(d.idleField->SelectedColor(), Color(0));
        QCOMPARE(readFile(ini()), kDefaultsFile); // six keys, in their order
        QVERIFY(d.Confirmed());
        QCOMPARE(target, DefaultColors());
    }

    void storedColorsAreLoadedAndWrittenBackUnchanged()
    {
        // Section and key names in other case, a "$" hex value, a "0x" hex value, a word, a value
        // above the int range, and a [Timer] section after them.
        writeFile(ini(),
                  "[sys]\r\nbackcolor=$FF000005\r\nLineColor=0x123456\r\nIngColor=green\r\n"
                  "NoColor=255\r\nWaitColor=2147483648\r\nPnlColor=-16777201\r\n[Timer]\r\n7=12:05\r\n");
        BoardColors target;
        OptionsDialog d(ini(), target);
        QCOMPARE(d.backField->SelectedColor(), Color(0xFF000005u)); // a system colour the grid lacks
        QCOMPARE(d.lineField->SelectedColor(), Color(0x123456));    // an RGB the grid lacks
        QCOMPARE(d.runningField->SelectedColor(), clGreen);         // unreadable: default
        QCOMPARE(d.numberField->SelectedColor(), Color(255));
        // 2147483648 does not fit an int and falls back to the default, written back as 0.
        QCOMPARE(d.idleField->SelectedColor(), clBlack);
        runDialog(d, [](OptionsDialog* dlg) { dlg->okButton->click(); });
        // Names keep their case, values become signed decimal ($FF000005 gives -16777211, 0x123456
        // gives 1193046), unreadable values become defaults, and [Timer] stays as it was.
        QCOMPARE(readFile(ini()),
                 QByteArray("[sys]\r\nbackcolor=-16777211\r\nLineColor=1193046\r\nIngColor=32768\r\n"
                            "NoColor=255\r\nWaitColor=0\r\nPnlColor=-16777201\r\n[Timer]\r\n7=12:05\r\n"));
        QCOMPARE(target.BackColor, Color(0xFF000005u));
        QCOMPARE(target.LineColor, Color(0x123456));
    }

    void twoRunsWithTheSameColorsLeaveTheFileUnchanged()
    {
        // Two confirmed runs first create the file; the third, confirmed by keypad Enter, is the
        // one compared by stat.
        for (int run = 0; run < 2; ++run) {
            BoardColors target;
            OptionsDialog d(ini(), target);
            runDialog(d, [](OptionsDialog* dlg) { pressKey(dlg, Qt::Key_Return); });
        }
        struct stat before { };
        ::stat(QFile::encodeName(ini()).constData(), &before);
        BoardColors target;
        OptionsDialog d(ini(), target);
        runDialog(d, [](OptionsDialog* dlg) { pressKey(dlg, Qt::Key_Enter, Qt::KeypadModifier); });
        struct stat after { };
        ::stat(QFile::encodeName(ini()).constData(), &after);
        QCOMPARE(readFile(ini()), kDefaultsFile);
        // Same inode and same nanosecond mtime: with matching colours the file was neither
        // replaced nor rewritten.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    void closeBoxStoresAndAppliesNothing()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        runDialog(d, [](OptionsDialog* dlg) {
            // choose bright yellow in the grid first, then close the dialog
            QTest::mouseClick(dlg->backField, Qt::LeftButton, {}, dlg->backField->ButtonRect().center());
            ColorGrid* grid = dlg->backField->Grid();
            QVERIFY(grid);
            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(26).center());
            dlg->close();
        });
        // The field shows the choice, but closing leaves the target default-constructed, no file,
        // and Loaded still at the defaults.
        QCOMPARE(d.backField->SelectedColor(), RgbColor(0xFF, 0xFF, 0));
        QVERIFY(!d.Confirmed());
        QVERIFY(!QFile::exists(ini()));
        QCOMPARE(target, BoardColors{});
        QCOMPARE(d.Loaded(), DefaultColors());
    }

    void escapeDoesNothing()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        bool stillOpen = false;
        runDialog(d, [&](OptionsDialog* dlg) {
            // Escape goes both to the focus widget and to the dialog; staying visible with result
            // 0 shows that neither rejected it.
            pressKey(dlg, Qt::Key_Escape);
            QTest::keyClick(dlg, Qt::Key_Escape);
            stillOpen = dlg->isVisible() && dlg->result() == 0;
            dlg->okButton->click();
        });
        QVERIFY(stillOpen);
        QVERIFY(d.Confirmed());
    }

    void choosingInTheGridThenConfirming()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        runDialog(d, [](OptionsDialog* dlg) {
            // keyboard: Alt+Down opens the grid, arrows move, Enter chooses
            QTest::keyClick(dlg->lineField, Qt::Key_Down, Qt::AltModifier);
            ColorGrid* grid = dlg->lineField->Grid();
            QVERIFY(grid);
            QCOMPARE(grid->Current(), 27); // the field's bright green
            QTest::keyClick(grid, Qt::Key_Left);
            QTest::keyClick(grid, Qt::Key_Return);
            QVERIFY(!dlg->lineField->Grid());
            QVERIFY(dlg->isVisible()); // Enter chose the colour; it did not confirm
            pressKey(dlg, Qt::Key_Return);
        });
        QCOMPARE(target.LineColor, RgbColor(0xFF, 0xFF, 0)); // yellow, left of bright green
        // The chosen colour is stored in decimal.
        QVERIFY(readFile(ini()).contains("LineColor=65535\r\n"));
    }

    void tabOrder()
    {
        BoardColors target;
        OptionsDialog d(ini(), target);
        QList<QWidget*> visited;
        runDialog(d, [&](OptionsDialog* dlg) {
            // Eight Tabs record the focus before each press, so the list ends back on lineField:
            // the order wraps after panelField.
            for (int i = 0; i < 8; ++i) {
                visited << dlg->focusWidget();
                pressKey(dlg, Qt::Key_Tab);
            }
            dlg->close();
        });
        const QList<QWidget*> expected{d.lineField,   d.okButton,  d.backField,  d.runningField,
                                       d.numberField, d.idleField, d.panelField, d.lineField};
        QCOMPARE(visited, expected);
    }

    void refusedWriteIsShownAndTheDialogEndsWithTheChosenColors()
    {
        // A file holding only LineColor, then made read-only.
        writeFile(ini(), "[SYS]\r\nLineColor=255\r\n");
        ::chmod(QFile::encodeName(ini()).constData(), 0444);
        BoardColors target;
        OptionsDialog d(ini(), target);
        auto error = catchError();
        runDialog(d, [](OptionsDialog* dlg) { dlg->okButton->click(); });
        ::chmod(QFile::encodeName(ini()).constData(), 0644);
        QVERIFY(error->shown);
        QCOMPARE(error->caption, QString("Kelvo并发计时器"));
        QCOMPARE(error->text, "Unable to write to " + ini() + ".");
        QCOMPARE(error->icon, QMessageBox::Critical);
        // The dialog closes despite the error; the file keeps its bytes, and the target takes the
        // loaded LineColor and the default PnlColor.
        QVERIFY(!d.isVisible());
        QCOMPARE(readFile(ini()), QByteArray("[SYS]\r\nLineColor=255\r\n"));
        QCOMPARE(target.LineColor, Color(255)); // the board still takes them for this run
        QCOMPARE(target.PnlColor, clBtnFace);
    }

    // Confirming tells the operator at once when results could not be kept,
    // also when no colour changed; a file that can take them stays untouched.
    void confirmingChecksTheFile_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("refused");
        QTest::newRow("unchanged colours, writable file") << "writable" << false;
        QTest::newRow("unchanged colours, read-only file") << "read-only" << true;
        QTest::newRow("unchanged colours, read-only folder and file") << "read-only folder" << true;
        QTest::newRow("a FIFO at the name") << "fifo" << true;
        QTest::newRow("a file over 64 MiB") << "large" << true;
    }
    void confirmingChecksTheFile()
    {
        QFETCH(QString, situation);
        QFETCH(bool, refused);
        QTemporaryDir here;
        const QString file = here.filePath("timer.ini");
        const QByteArray name = QFile::encodeName(file);
        if (situation == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0666), 0);
        } else {
            writeFile(file, kDefaultsFile);
            // A fixed past mtime makes any rewrite show in the stamp, even within the same second.
            struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ::utimensat(AT_FDCWD, name.constData(), past, 0);
        }
        if (situation == "large")
            QCOMPARE(::truncate(name.constData(), 64 * 1024 * 1024 + 1), 0);
        if (situation.startsWith("read-only"))
            ::chmod(name.constData(), 0444);
        if (situation == "read-only folder")
            ::chmod(QFile::encodeName(here.path()).constData(), 0555);
        struct stat before { };
        ::stat(name.constData(), &before);

        BoardColors target;
        OptionsDialog d(file, target);
        // Loaded is the defaults whether the file was read or could not be.
        QCOMPARE(d.Loaded(), DefaultColors()); // read, or the defaults at once
        auto error = catchError();
        runDialog(d, [](OptionsDialog* dlg) { pressKey(dlg, Qt::Key_Return); });
        ::chmod(QFile::encodeName(here.path()).constData(), 0755);
        // QTRY allows for an error shown after exec has returned.
        QTRY_COMPARE(error->shown, refused);
        if (refused)
            QCOMPARE(error->text, "Unable to write to " + file + ".");
        struct stat after { };
        ::stat(name.constData(), &after);
        // Inode, size and both mtime parts unchanged, and the folder still holds one entry: no
        // temporary or second file was left behind.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::System).size(), 1);
    }

    // Confirming waits a moment for another copy that is writing, then
    // says so rather than writing past it.
    // The dialog takes the place as it is: the per-user file, read from the
    // site's file beside the program until it exists; confirming writes the
    // colours there, and never the site's results.
    void usesThePlace()
    {
        QTemporaryDir top;
        // app plays the program's folder and data the per-user data folder handed to
        // ChooseResultsPlace.
        const QString app = top.filePath("opt/kelvo") + '/', data = top.filePath("home/.local/share");
        const QString user = data + "/kelvo-timer/timer.ini";
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QDir().mkpath(data));
        const QByteArray site = "; shipped by the site\r\n[SYS]\r\nBackColor=255\r\n[Timer]\r\n7=12:05\r\n";
        writeFile(app + "timer.ini", site);
        QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0555), 0); // a copy that may not write beside itself
        BoardColors target;
        OptionsDialog dialog(ChooseResultsPlace(app, data), target);
        QCOMPARE(dialog.Loaded().BackColor, 255);
        QCOMPARE(dialog.settingsFile->FileName(), user);
        // Clicked without exec: confirming does not need the dialog's loop.
        dialog.okButton->click();
        QCOMPARE(target.BackColor, 255);
        const QByteArray written = readFile(user);
        // The per-user file gets the colours but none of the site's results, and the site's file
        // stays byte for byte.
        QVERIFY2(written.contains("BackColor=255\r\n"), written.constData());
        QVERIFY2(!written.contains("[Timer]") && !written.contains("12:05"), written.constData());
        QCOMPARE(readFile(app + "timer.ini"), site);
        QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0755), 0);
    }

    void confirmingWhileAnotherCopyHoldsTheFile()
    {
        writeFile(ini(), kDefaultsFile);
        // The helper answers "locked" once it holds the lock on timer.ini, so the dialog is built
        // only after that.
        HelperProcess holder({"hold", QFile::encodeName(ini()), "60000"});
        QCOMPARE(holder.readLine(), QByteArray("locked"));
        BoardColors target;
        OptionsDialog d(ini(), target);
        auto error = catchError();
        runDialog(d, [](OptionsDialog* dlg) { pressKey(dlg, Qt::Key_Return); });
        // The error may take up to 6000 ms, and the file must keep its bytes.
        QTRY_VERIFY_WITH_TIMEOUT(error->shown, 6000);
        QCOMPARE(error->text, "Unable to write to " + ini() + ".");
        QCOMPARE(readFile(ini()), kDefaultsFile);
    }
};

KELVO_TEST_MAIN(OptionsTest)
#include "tst_options.moc"
