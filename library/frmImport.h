#pragma once
// The import dialog frmImport: the title, the category (an existing one or a new one) and the
// sample rate of a sound being imported. The rate is preset from the file's own format and then
// locked. Its answers stay in the program-wide variables below until the next Ok or Cancel.

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace ml {

// The dialog's answers: the category ("" after Cancel or an empty new category), the title, and
// the rate as text (the list item without "Hz" and ",").
extern QString vImportCategory;
extern QString sImportSoundName;
extern QString sImportSampleRate;

class frmImport : public QDialog {
    Q_OBJECT
public:
    // fFileName: the file being imported; rate: its sample rate as the sound layer read it (nothing
    // when it could not); bBatchImport: several files were chosen (each is then named after its
    // file, and the name box is disabled).
    frmImport(const QString& fFileName, std::optional<int> rate, bool bBatchImport, QWidget* owner = nullptr);

    // The rate items, in the list's order.
    static const QStringList& RateItems();

    void ConfirmImport();
    void CancelImport();
    void ToggleNewCategory();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FillImportChoices();

    QString fFileName_;
    std::optional<int> rate_;
    bool bBatchImport_ = false;
    bool answered_ = false;
    QLineEdit* text1_ = nullptr;
    QComboBox* combo1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QPushButton* command3_ = nullptr;
    QComboBox* combo2_ = nullptr;
};

}  // namespace ml
