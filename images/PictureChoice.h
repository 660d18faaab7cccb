#pragma once
// Picture choice: the pictures of the current environment (imagedata rows whose environment is
// its display name) form a ring in the order of their paths; sCurrentImage is the place in it.

#include <QString>

namespace ml {

// True once a call has walked the ring; never cleared (the first call of a run steps past the
// first picture, a call after an environment switch returns it).
extern bool bImageListSearched;

namespace images {

// The program folder's Images/default.jpg, returned whenever no picture of the environment can
// be chosen.
QString DefaultPicture();

// The next (bLastImage false) or previous (true) picture of the current environment, wrapping at
// both ends; the default picture for an environment without pictures or when sCurrentImage is not
// among them; "" with no current environment (the caption then reads "Current Environment:
// None"). Database failures reach the caller.
QString GetNewImageName(bool bLastImage);

}  // namespace images
}  // namespace ml
