/*
 * Steps a whole number with two arrow buttons or the Up and Down keys; presses, keys and range
 * changes all go through setValue, which clamps and signals.
 */
#include "app/preferences/UpDownControl.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace ml::preferences {

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("up"));
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("down"));
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // The arrows take no focus, so Tab stops at the control itself, which handles the keys.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setAutoRaise(false);
    }
    connect(up_, &QToolButton::clicked, this, [this] { stepUp(); });
    connect(down_, &QToolButton::clicked, this, [this] { stepDown(); });
}

void UpDownControl::setRange(int min, int max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    // Pulls the held value into the new range: 0 under 2..9999 becomes 2 and is signalled.
    setValue(value_);
}

void UpDownControl::setValue(int v) {
    v = std::clamp(v, min_, max_);
    // A step past a limit clamps back to the held value and ends here unsignalled.
    if (v == value_) return;
    value_ = v;
    emit valueChanged(value_);
}

void UpDownControl::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    emit gotFocus();
}

void UpDownControl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Up) {
        stepUp();
    } else if (e->key() == Qt::Key_Down) {
        stepDown();
    } else {
        QWidget::keyPressEvent(e);
    }
}

void UpDownControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The lower arrow gets the odd pixel: height 25 splits into 12 and 13.
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
}

}  // namespace ml::preferences
