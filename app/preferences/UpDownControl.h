#pragma once
// The up-down control beside a locked text box: two arrow buttons that step a whole number by 1
// within [Min, Max]. valueChanged is raised whenever the value changes, by a press or by code.
// The control itself takes the focus only by the keyboard (Tab); gotFocus tells the host.

#include <QWidget>

class QToolButton;

namespace ml::preferences {

class UpDownControl : public QWidget {
    Q_OBJECT

public:
    explicit UpDownControl(QWidget* parent = nullptr);

    int value() const { return value_; }
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    // Clamps to [min, max]; raises valueChanged when the value changes.
    void setValue(int v);
    void setRange(int min, int max);

    // The arrows, for tests and for key handling.
    void stepUp() { setValue(value_ + 1); }
    void stepDown() { setValue(value_ - 1); }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void valueChanged(int value);
    void gotFocus();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
};

}  // namespace ml::preferences
