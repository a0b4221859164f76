#pragma once
// The options dialog: six colour fields loaded from the settings file,
// stored and applied when confirmed with "确定" or Enter.
#include "platform/ColorEdit.h"
#include "platform/IniFile.h"
#include "settings/BoardColors.h"
#include "settings/ResultsPlace.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Creates the settings-file object for iniFileName and loads the six
    // colours into the fields. Confirming writes them to the file and
    // copies them into target.
    TForm2(const QString& iniFileName, BoardColors& target, QWidget* parent = nullptr);
    // The same for the settings file of a results place: until its file
    // exists, reads come from its site file and the first write starts from it.
    TForm2(const ResultsPlace& place, BoardColors& target, QWidget* parent = nullptr);
    ~TForm2() override;

    // The one object through which the settings file is read and written.
    std::unique_ptr<IniFile> TimerIni;

    QLabel* lbl2 = nullptr;
    QLabel* lbl3 = nullptr;
    ColorEdit* edt_line = nullptr;
    QPushButton* btn1 = nullptr;
    QLabel* lbl1 = nullptr;
    ColorEdit* edt_back = nullptr;
    QLabel* lbl4 = nullptr;
    ColorEdit* edt_ing = nullptr;
    ColorEdit* edt_no = nullptr;
    QLabel* lbl5 = nullptr;
    ColorEdit* edt_wait = nullptr;
    QLabel* lbl6 = nullptr;
    ColorEdit* edt_pnl = nullptr;

    bool Confirmed() const { return m_confirmed; }
    // The colours as loaded from the file (or the defaults).
    const BoardColors& Loaded() const { return m_loaded; }
    // The colours the fields show now.
    BoardColors Selected() const;

    void FormCreate();
    void btn1Click();

    // Places the dialog so that its frame (title bar and border included)
    // sits in the middle of its screen, as the board does.
    void CentreOnScreen();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    BoardColors& m_target;
    QString m_iniFileName;
    QString m_siteFileName;
    BoardColors m_loaded;
    bool m_confirmed = false;
    QMargins m_centredFrame;     // the frame the last placement allowed for
    bool m_frameCentred = false; // placed once with the window manager's frame
};
