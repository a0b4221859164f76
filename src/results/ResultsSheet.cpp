#include "results/ResultsSheet.h"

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

QString ContestTitle(int contest)
{
    return QStringLiteral("第%1场比赛").arg(contest + 1);
}

QString ContestDate(const ContestResults& results, int contest)
{
    return WallSeconds(results.DateOf(contest)).left(10);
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
    c.insertText(QStringLiteral("成绩 · ") + ContestTitle(contest), title);
    QTextCharFormat plain;
    plain.setFontPointSize(11);
    const QString date = ContestDate(results, contest);
    const QList<int> order = results.SheetOrder(contest);
    c.insertBlock(centred);
    c.insertText(
        QStringLiteral("日期：%1    共 %2 条成绩").arg(date.isEmpty() ? QStringLiteral("—") : date).arg(order.size()),
        plain);
    c.insertBlock(QTextBlockFormat());

    static const char16_t* const header[] = {u"名次", u"组号", u"文字", u"成绩", u"秒数", u"开始", u"停止", u"备注"};
    constexpr int kColumns = 8;
    QTextTableFormat tf;
    tf.setHeaderRowCount(1); // repeated at the top of every page
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorder(0.5);
    tf.setCellPadding(3);
    tf.setCellSpacing(0);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QList<QTextLength> widths;
    for (int percent : {6, 7, 15, 8, 7, 21, 21, 15})
        widths.append(QTextLength(QTextLength::PercentageLength, percent));
    tf.setColumnWidthConstraints(widths);
    QTextTable* table = c.insertTable(int(order.size()) + 1, kColumns, tf);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int col = 0; col < kColumns; ++col)
        table->cellAt(0, col).firstCursorPosition().insertText(QString::fromUtf16(header[col]), bold);
    const QList<ResultRow>& rows = results.Rows();
    for (int i = 0; i < order.size(); ++i) {
        const ResultRow& r = rows[order[i]];
        const QString cells[kColumns] = {r.rank > 0 ? QString::number(r.rank) : QString(),
                                         QString::number(r.group.number), r.group.text, FormatTime(r.group.seconds),
                                         QString::number(r.group.seconds),
                                         // one line each: date and time held together
                                         WallSeconds(r.group.started).replace(u' ', QChar::Nbsp),
                                         WallSeconds(r.group.stopped).replace(u' ', QChar::Nbsp), NoteText(r.notes)};
        for (int col = 0; col < kColumns; ++col)
            if (!cells[col].isEmpty())
                table->cellAt(i + 1, col).firstCursorPosition().insertText(cells[col]);
    }
    return doc;
}

bool PrintSheet(const ContestResults& results, int contest, QPrinter& printer)
{
    const auto doc = SheetDocument(results, contest);
    doc->documentLayout()->setPaintDevice(&printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QFont footFont = doc->defaultFont();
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
        p.translate(0, -i * body);
        doc->drawContents(&p, QRectF(0, i * body, page.width(), body));
        p.restore();
        p.drawText(QRectF(0, body, page.width(), footer), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(pages));
    }
    return p.end();
}

QString SaveSheetPdf(const ContestResults& results, int contest, const QString& fileName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("成绩 · ") + ContestTitle(contest));
    if (!PrintSheet(results, contest, printer))
        return durable::refusedMessage(fileName) + u'.';
    return {};
}
