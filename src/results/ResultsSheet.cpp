/*
 * Builds the printed results sheet for one contest as a QTextDocument: a title, a line with the
 * date and the row count, and a table of the print columns in sheet order. PrintSheet lays the
 * document out on the printer's pages with a "page x of y" footer, and SaveSheetPdf sends that to
 * an A4 PDF file. SheetFileName makes a file name from the same heading.
 */
#include "results/ResultsSheet.h"

#include "common/TextUtil.h"
#include "contest/ResultsColumns.h"

#include "system/DurableFile.h"
#include "system/FileName.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

QString ContestDate(const ContestResults& results, int contest)
{
    // The first 10 characters of "yyyy-MM-dd HH:mm:ss" are the date; NoTime gives an empty string.
    return WallSeconds(results.DateOf(contest)).left(10);
}

QString ContestHeading(const ContestResults& results, int contest)
{
    QString heading = ContestTitle(results, contest);
    const QString date = ContestDate(results, contest);
    // The date is added only when the title does not already contain it.
    if (!date.isEmpty() && !heading.contains(date))
        heading += u' ' + date;
    return heading;
}

QString SheetFileName(const ContestResults& results, int contest, const QString& suffix)
{
    QString name = QStringLiteral("成绩-") + ContestHeading(results, contest);
    for (QChar& c : name) {
        // Control characters, line and paragraph separators and characters Windows forbids become
        // '_': "A/B" becomes "A_B".
        if (IsControlCharacter(c) || c == QChar(0x2028) || c == QChar(0x2029)
            || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    // A name never ends in a dot or a blank (Windows drops them).
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    return name + suffix;
}

std::unique_ptr<QTextDocument> SheetDocument(const ContestResults& results, int contest)
{
    auto doc = std::make_unique<QTextDocument>();
    QFont font = QGuiApplication::font();
    font.setPointSizeF(9);
    doc->setDefaultFont(font);
    QTextCursor c(doc.get());

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCharFormat title;
    title.setFontPointSize(18);
    title.setFontWeight(QFont::Bold);
    c.setBlockFormat(centred);
    c.insertText(QStringLiteral("成绩 · ") + ContestTitle(results, contest), title);
    QTextCharFormat plain;
    plain.setFontPointSize(11);
    const QString date = ContestDate(results, contest);
    const QList<int> order = results.SheetOrder(contest);
    c.insertBlock(centred);
    c.insertText(
        QStringLiteral("日期：%1    共 %2 条成绩").arg(date.isEmpty() ? QStringLiteral("—") : date).arg(order.size()),
        plain);
    c.insertBlock(QTextBlockFormat());

    // HasRooms decides whether the print columns include the room column.
    const QList<int> columns = ResultsColumnsIn(InPrint, results.HasRooms());
    const int count = int(columns.size());
    QTextTableFormat tf;
    tf.setHeaderRowCount(1); // repeated at the top of every page
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorder(0.5);
    tf.setCellPadding(3);
    tf.setCellSpacing(0);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // Each column's share of the width, however many columns there are.
    qreal weights = 0;
    for (int column : columns)
        weights += kResultsColumns[column].printWeight;
    QList<QTextLength> widths;
    for (int column : columns)
        widths.append(QTextLength(QTextLength::PercentageLength, 100 * kResultsColumns[column].printWeight / weights));
    tf.setColumnWidthConstraints(widths);
    // One table row more than the results, for the header.
    QTextTable* table = c.insertTable(int(order.size()) + 1, count, tf);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int col = 0; col < count; ++col)
        table->cellAt(0, col).firstCursorPosition().insertText(QString::fromUtf16(kResultsColumns[columns[col]].title),
                                                               bold);
    const QList<ResultRow>& rows = results.Rows();
    for (int i = 0; i < order.size(); ++i) {
        const ResultRow& r = rows[order[i]];
        for (int col = 0; col < count; ++col) {
            const CellValue cell = kResultsColumns[columns[col]].value(results, r);
            QString text = CellText(cell);
            if (cell.kind == CellValue::Time)
                text.replace(u' ', QChar::Nbsp); // one line each: date and time held together
            // Empty cells are left untouched rather than given empty text.
            if (!text.isEmpty())
                table->cellAt(i + 1, col).firstCursorPosition().insertText(text);
        }
    }
    return doc;
}

bool PrintSheet(const ContestResults& results, int contest, QPrinter& printer)
{
    const auto doc = SheetDocument(results, contest);
    doc->documentLayout()->setPaintDevice(&printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QFont footFont = doc->defaultFont();
    // Two lines of the default font are kept at the page bottom for the footer; the document is
    // laid out in the remaining height, so pageCount matches the pages drawn.
    const qreal footer = QFontMetricsF(footFont, &printer).height() * 2;
    const qreal body = page.height() - footer;
    doc->setPageSize(QSizeF(page.width(), body));
    const int pages = doc->pageCount();
    QPainter p;
    if (!p.begin(&printer))
        return false;
    p.setFont(QFont(footFont, &printer));
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        p.save();
        // Shifts page i's slice of the document to the top of the page; the rectangle clips
        // drawing to that slice.
        p.translate(0, -i * body);
        doc->drawContents(&p, QRectF(0, i * body, page.width(), body));
        p.restore();
        p.drawText(QRectF(0, body, page.width(), footer), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(pages));
    }
    // A failure when finishing the output also counts as a failed print.
    return p.end();
}

QString SaveSheetPdf(const ContestResults& results, int contest, const QString& fileName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Margins in millimetres: left, top, right, and bottom.
    printer.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("成绩 · ") + ContestTitle(results, contest));
    if (!PrintSheet(results, contest, printer))
        return durable::refusedMessage(fileName) + u'.';
    return {};
}
