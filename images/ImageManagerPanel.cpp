/*
 * Creates the page's two picture lists and leaves everything around them to BuildImageManagerPage.
 * The constructor makes both lists first, since that call receives the page itself and builds
 * around lists that must already exist. Ownership follows Qt parents, so the page deletes the
 * lists with itself.
 */
#include "images/ImageManagerPanel.h"

#include <QHeaderView>
#include <QPalette>

#include "controls/Twips.h"
#include "images/ImageLibrary.h"

namespace ml::pages {

namespace {

QTreeWidget* MakeList(QWidget* parent, const char* name, const QStringList& headers) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels(headers);
    // The last column absorbs the spare width, which is why the constructor sizes only column 0.
    list->header()->setStretchLastSection(true);
    return list;
}

}  // namespace

ImageManagerPanel::ImageManagerPanel(QWidget* parent) : QGroupBox(QStringLiteral("Image Manager"), parent) {
    setObjectName(QStringLiteral("Frame2"));
    PlaceInTwips(this, 0, 660, 11610, 7365);

    ListView1 = MakeList(this, "ListView1", {QStringLiteral("Environment"), QStringLiteral("Image Path")});
    PlaceInTwips(ListView1, 120, 300, 5610, 6900);
    ListView1->setColumnWidth(0, TwipsToPixels(2000));

    ListView3 = MakeList(this, "ListView3", {QStringLiteral("Sound Name"), QStringLiteral("Image Path")});
    // The left list ends at 120 + 5610 = 5730 twips, leaving a gap of 150 before this one.
    PlaceInTwips(ListView3, 5880, 300, 5610, 6900);
    ListView3->setColumnWidth(0, TwipsToPixels(2000));
    KeepSelectionVisible(ListView1);
    KeepSelectionVisible(ListView3);

    // The two frames around the lists with their buttons, the preview, the notes and address
    // boxes and the slideshow options.
    images::BuildImageManagerPage(*this);
}

void ImageManagerPanel::KeepSelectionVisible(QTreeWidget* list) {
    QPalette p = list->palette();
    // Copies just the two highlight roles from the active colour group, so a later palette change
    // needs another call.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(p);
}

}  // namespace ml::pages
