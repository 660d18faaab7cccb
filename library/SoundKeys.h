#pragma once
// The date part of a new sound key: the local date and time as a day number (whole days since
// 30 December 1899, the time of day as the fraction), to the second, written with up to 15
// significant digits, the user's decimal separator, no thousands separators and no trailing
// zeros; an instant on a whole day has no fraction.

#include <QDateTime>
#include <QString>

namespace ml::library {

QString DayNumberText(const QDateTime& when);

}  // namespace ml::library
