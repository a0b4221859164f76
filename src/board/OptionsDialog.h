#pragma once
// The options dialog: six colour fields loaded from the settings file,
// stored and applied when confirmed with "确定" or Enter.
#include "settings/BoardColors.h"
#include "system/IniFile.h"
#include "system/ResultsPlace.h"
#include "widgets/ColorEdit.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Creates the settings-file object for iniFileName and loads the six
    // colours into the fields. Confirming writes them to the file and
    // copies them into target.
    OptionsDialog(const QString& iniFileName, BoardColors& target, QWidget* parent = nullptr);
    // The same for the settings file of a results place: until its file
    // exists, reads come from its site file and the first write starts from it.
    OptionsDialog(const ResultsPlace& place, BoardColors& target, QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // The one object through which the settings file is read and written.
    std::unique_ptr<IniFile> settingsFile;

    QLabel* numberLabel = nullptr;
    QLabel* lineLabel = nullptr;
    ColorEdit* lineField = nullptr;
    QPushButton* okButton = nullptr;
    QLabel* panelLabel = nullptr;
    ColorEdit* backField = nullptr;
    QLabel* runningLabel = nullptr;
    ColorEdit* runningField = nullptr;
    ColorEdit* numberField = nullptr;
    QLabel* idleLabel = nullptr;
    ColorEdit* idleField = nullptr;
    QLabel* backLabel = nullptr;
    ColorEdit* panelField = nullptr;

    bool Confirmed() const { return m_confirmed; }
    // The colours as loaded from the file (or the defaults).
    const BoardColors& Loaded() const { return m_loaded; }
    // The colours the fields show now.
    BoardColors Selected() const;

    void LoadColors();
    void Confirm();

    // Places the dialog so that its frame (title bar and border included)
    // sits in the middle of its screen, as the board does.
    void CentreOnScreen();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    void placeAgainForFrame();
    void checkFramePlacement();
    // The field that edits one of the six colours.
    ColorEdit* fieldOf(Color BoardColors::*colour) const;

    BoardColors& m_target;
    QString m_iniFileName;
    QString m_siteFileName;
    BoardColors m_loaded;
    bool m_confirmed = false;
    QMargins m_centredFrame;     // the frame the last placement allowed for
    bool m_frameCentred = false; // placed once with the window manager's frame
    QTimer m_frameWatch;         // looks for the frame a while after showing
    int m_frameChecks = 0;
};
