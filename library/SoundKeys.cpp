#include "library/SoundKeys.h"

#include <QLocale>

namespace ml::library {

QString DayNumberText(const QDateTime& when)
{
    const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(when.date());
    // The clock behind a key has a resolution of one second.
    const int seconds = when.time().hour() * 3600 + when.time().minute() * 60 + when.time().second();
    const double value = static_cast<double>(days) + seconds / 86400.0;
    QString text = QString::number(value, 'g', 15);
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral(".")) text.replace(QLatin1Char('.'), point);
    return text;
}

}  // namespace ml::library
