#pragma once
// The selected sound's notes, recording place and coordinates as the user types them: the note
// and the place text go to the current environment's table, or with "Apply text changes to all
// Environments" ticked to every environment's table; the coordinates go once per sound into
// geodata. Texts set by the program while it loads a sound into the panel store nothing, so moving
// through the list copies nothing anywhere.

#include <QString>

#include <optional>

class QPlainTextEdit;

namespace ml {

// "Apply text changes to all Environments" is ticked.
extern bool bApplyTextToAll;

namespace library {

// The change handlers of the note (Text4) and place (Text5) boxes. A text of 256 characters or
// more is cut to 255 with a message; the cut text is then stored.
void SaveSoundNote(QPlainTextEdit& text4);
void SaveSoundLocation(QPlainTextEdit& text5);
// The change handlers of the coordinate boxes: a text that does not read as a number stores
// nothing; the longitude makes a new geodata row only when the latitude box holds a number.
void SaveSoundLatitude(const QString& lat);
void SaveSoundLongitude(const QString& lon, const QString& lat);
// A coordinate box's text as a number: an optional sign, digits with one decimal separator of the
// user's locale, an optional exponent, blanks around it.
std::optional<double> CoordinateValue(const QString& text);

}  // namespace library
}  // namespace ml
