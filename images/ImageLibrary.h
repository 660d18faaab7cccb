#pragma once
// The image library on the "Manage Images" page: the pictures assigned to environments
// (ListView1, table imagedata) and to single sounds (ListView3, table imagedatasounds), the
// preview Picture3/Image6 and the notes and address boxes Text1/Text6. No command copies, moves or
// deletes a picture file except "Associate Image", which may copy a sound's picture into Images.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QLabel;

namespace ml {

namespace pages {
class ImageManagerPanel;
}

extern std::string sSelectedImagePath;       // the path of the row last selected in ListView1
extern std::string sSelectedImagePid;        // its pid
extern std::string sSelectedSoundImagePath;  // the path of the row last selected in ListView3
extern std::string sSelectedSoundImageKey;   // its pk
extern bool bImageNotesSetByCode;            // code fills Text1/Text6; their handlers store nothing

namespace images {

// Fits a picture file into oPicMain (only ever smaller, aspect kept, centred) and shows it in
// oImgMain; bOffset adds the box's position (an image beside the box). 0 when shown, else the
// number of the load error (53 file not found, 481 not a picture), the image then empty and hidden.
int LoadImage(const QString& FilePath, QWidget* oPicMain, QLabel* oImgMain, bool bOffset);

// The folder part of an open-dialog result, with a trailing separator: for several files the part
// before the first NUL, else the path up to and including its last separator.
QString DefaultDirectory(const QString& sCommonDialog1);

// Environment pictures.
void UpdatePicLib();
void SelectEnvironmentImage(QTreeWidgetItem* item);
void AddEnvironmentImages();                                  // Command8 "Add New"
void RemoveEnvironmentImage();                                // Command9 "Remove"
void RemoveAllEnvironmentImages();                            // Command6 "Remove All"
void ReassignAllInCategory();                                 // Command11
void SaveImageNotes(const QString& text);                     // Text1 changed
void SaveImageUrl(const QString& text);                       // Text6 changed

// Sound pictures.
void UpdatePicPerSoundLib();
void SelectSoundImage(QTreeWidgetItem* item);
void RemoveSoundImage();                                      // Command23 "Remove"
// "Associate Image" (Command2): the open dialog, then AssociateImageFile.
void AssociateImage();
// Ties the chosen picture file to the sound sCurrentSoundKey/sCurrentSoundName. Returns the path
// stored, or "" when nothing was stored (unsupported type).
QString AssociateImageFile(const QString& chosen);

// Runs a handler of a control; a failure ends it and is shown in a message box.
void Guarded(const std::function<void()>& handler);

// Builds the page's own controls inside the Image Manager page (Frame9, Frame12 with their
// buttons, the preview, the notes and address boxes, Frame5 with the slideshow options) around
// its two lists, and connects them.
void BuildImageManagerPage(pages::ImageManagerPanel& page);

}  // namespace images
}  // namespace ml
