#pragma once
// Shows the state of a control's model (the engine's headless slider and check box: range,
// value, enabled) in its widget without raising the widget's change signals, and reads a check
// box's state as the models count it. The panels that bind their widgets to the engine's models
// share these.

#include <QCheckBox>
#include <QSignalBlocker>

#include <algorithm>

#include "controls/ctlCustomSlider.h"

namespace ml {

// 0 clear, 1 ticked, 2 greyed.
inline int CheckBoxValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Checked: return 1;
        case Qt::PartiallyChecked: return 2;
        default: return 0;
    }
}

// A model with min, max, value and enabled.
template <typename SliderModel>
void ShowSliderModel(ctlCustomSlider* w, const SliderModel& m) {
    {
        const QSignalBlocker block(w);
        if (w->Min() != m.min || w->Max() != m.max) {
            // Widen first, so neither write is refused against the other end.
            w->setMin(std::min(w->Min(), m.min));
            w->setMax(std::max(w->Max(), m.max));
            w->setMin(m.min);
            w->setMax(m.max);
        }
        if (w->Value() != m.value) w->setValue(m.value);
    }
    w->setEnabled(m.enabled);
}

// A model with value (0, 1 or 2 as above) and enabled.
template <typename CheckModel>
void ShowCheckModel(QCheckBox* w, const CheckModel& m) {
    {
        const QSignalBlocker block(w);
        if (m.value == 2) {
            w->setTristate(true);
            w->setCheckState(Qt::PartiallyChecked);
        } else {
            w->setTristate(false);
            w->setCheckState(m.value == 1 ? Qt::Checked : Qt::Unchecked);
        }
    }
    w->setEnabled(m.enabled);
}

}  // namespace ml
