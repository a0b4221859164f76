#pragma once
// "队伍": the current contest's teams as a table of group number and name,
// to add to, edit and delete from, by mouse or keyboard alone ("添加" Alt+A
// or Insert, "删除" Alt+D or Delete, F2 or typing edits a cell, Enter on
// "确定"). Nothing is written until "确定", and only when every row is a
// number and a name (one number once); a row that is not is named and its
// cell given the focus.
#include <QDialog>
#include <QHash>
#include <QList>

#include <utility>

class QPushButton;
class QTableWidget;

class TeamsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TeamsDialog(const QHash<qint32, QString>& names, QWidget* parent = nullptr);

    QTableWidget* Table() const { return m_table; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }

    // "添加": a new row, its number cell being edited.
    void AddRow();
    // "删除": the current row goes.
    void DeleteRow();

    // The rows as names, or the first problem: a sentence, and the row and
    // column at fault.
    struct Problem {
        QString sentence;
        int row = -1;
        int column = 0;
    };
    std::optional<Problem> Check(QHash<qint32, QString>* names = nullptr) const;
    // What "确定" writes: each name added or changed, and each number no
    // longer named with an empty name.
    QList<std::pair<qint32, QString>> Changes() const;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QHash<qint32, QString> m_before;
    QTableWidget* m_table;
    QPushButton* m_add;
    QPushButton* m_delete;
};
