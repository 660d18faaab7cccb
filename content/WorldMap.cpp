/*
 * Paints a labelled world map into an image from a built-in table of outlines. One projection
 * function turns degrees into pixels for the land, the grid and the label positions, so these stay
 * aligned as long as they all go through it. The painting order matters: sea colour first, then
 * the filled outlines, then the grid and its labels on top. The label boxes also contain fixed
 * pixel positions that depend on the image size, so a change of scale has to be made in both
 * places.
 */
#include "content/WorldMap.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <initializer_list>
#include <utility>
#include <vector>

namespace content::pictures {

namespace {

using Outline = std::vector<std::pair<double, double>>;  // (longitude, latitude) in degrees

// Coarse outlines of the continents and the larger islands.
const std::vector<Outline>& Land()
{
    // An outline does not repeat its first point, since drawPolygon closes it. Longitudes stay
    // within -180..180; an outline running across the date line would be drawn right across the
    // map. Europe and Asia share the points from (40, 68) to (40, 45), and (28, 41), so move such
    // a point in both or a gap or overlap appears. Antarctica runs down to latitude -90 at both
    // sides so that its fill reaches the bottom edge.
    static const std::vector<Outline> land = {
        // North America
        {{-168, 66}, {-160, 71}, {-140, 70}, {-120, 72}, {-95, 72}, {-80, 73}, {-65, 62}, {-55, 52}, {-66, 45},
         {-75, 38}, {-81, 31}, {-80, 25}, {-90, 29}, {-97, 26}, {-97, 20}, {-88, 21}, {-87, 15}, {-83, 9},
         {-78, 8}, {-86, 13}, {-95, 16}, {-105, 20}, {-112, 29}, {-117, 33}, {-124, 40}, {-124, 48}, {-135, 58},
         {-150, 60}, {-165, 60}},
        // Greenland
        {{-73, 78}, {-60, 82}, {-30, 83}, {-20, 75}, {-40, 65}, {-50, 62}, {-55, 68}, {-70, 76}},
        // South America
        {{-78, 8}, {-60, 10}, {-50, 0}, {-35, -6}, {-40, -22}, {-48, -28}, {-58, -38}, {-65, -42}, {-68, -52},
         {-74, -52}, {-72, -40}, {-71, -20}, {-76, -14}, {-81, -5}, {-80, 1}},
        // Europe
        {{-10, 36}, {-9, 43}, {-2, 44}, {-4, 48}, {2, 51}, {8, 54}, {10, 58}, {5, 62}, {15, 69}, {25, 71},
         {40, 68}, {40, 60}, {30, 55}, {28, 46}, {40, 45}, {28, 41}, {23, 38}, {20, 40}, {16, 38}, {12, 44},
         {8, 44}, {3, 43}, {-5, 36}},
        // Africa
        {{-17, 21}, {-16, 12}, {-8, 4}, {5, 5}, {9, 4}, {10, -2}, {12, -6}, {13, -12}, {12, -18}, {15, -27},
         {18, -34}, {26, -34}, {33, -28}, {35, -22}, {40, -15}, {40, -10}, {39, -4}, {42, 1}, {51, 11}, {43, 12},
         {38, 18}, {33, 28}, {32, 31}, {20, 32}, {10, 37}, {0, 36}, {-10, 32}},
        // Asia
        {{28, 41}, {36, 36}, {35, 31}, {38, 20}, {43, 13}, {52, 16}, {58, 22}, {57, 26}, {50, 30}, {62, 25},
         {67, 24}, {72, 20}, {77, 8}, {80, 15}, {88, 22}, {92, 21}, {98, 16}, {98, 8}, {103, 2}, {104, 10},
         {109, 12}, {107, 20}, {114, 22}, {120, 28}, {122, 32}, {120, 37}, {122, 40}, {126, 38}, {129, 35},
         {131, 42}, {140, 48}, {142, 55}, {135, 55}, {155, 60}, {163, 60}, {170, 66}, {180, 68}, {180, 71},
         {140, 73}, {110, 77}, {100, 78}, {80, 73}, {68, 70}, {55, 69}, {40, 68}, {40, 60}, {30, 55}, {28, 46},
         {40, 45}},
        // Australia
        {{114, -22}, {122, -18}, {130, -12}, {137, -12}, {142, -11}, {146, -19}, {153, -25}, {153, -32},
         {150, -37}, {145, -39}, {138, -35}, {133, -32}, {124, -34}, {115, -34}},
        // Antarctica
        {{-180, -78}, {-150, -76}, {-120, -73}, {-90, -72}, {-60, -65}, {-45, -78}, {0, -70}, {45, -68},
         {90, -66}, {135, -66}, {165, -72}, {180, -78}, {180, -90}, {-180, -90}},
        // Islands: Britain, Iceland, Japan, Madagascar, New Zealand, Borneo, Sumatra, New Guinea
        {{-5, 50}, {1, 51}, {0, 53}, {-3, 58}, {-6, 56}, {-5, 54}},
        {{-24, 65}, {-14, 66}, {-14, 64}, {-22, 63}},
        {{130, 31}, {135, 34}, {140, 36}, {142, 41}, {141, 45}, {139, 40}, {133, 34}},
        {{44, -25}, {47, -25}, {50, -15}, {49, -12}, {44, -16}},
        {{172, -34}, {178, -38}, {174, -41}, {168, -46}, {166, -45}, {172, -40}},
        {{109, 1}, {117, 7}, {119, 1}, {116, -4}, {110, -3}},
        {{95, 5}, {106, -6}, {102, -5}, {95, 2}},
        {{131, -1}, {141, -3}, {150, -10}, {143, -9}, {135, -4}},
    };
    return land;
}

QPointF At(double lon, double lat)
{
    // Latitude is subtracted because y grows downwards. Longitude -75, latitude 38 gives x = 360 -
    // 150 = 210 and y = 180 - 76 = 104.
    return {360.0 + 2.0 * lon, 180.0 - 2.0 * lat};
}

}  // namespace

QImage WorldMap()
{
    // Longitudes -180 and 180 map to x = 0 and x = 720, hence 721 columns. Latitude -90 maps to y
    // = 360, just past the last row, where the painter clips.
    QImage img(721, 360, QImage::Format_RGB888);
    img.fill(QColor(164, 196, 226));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 120, 80), 1));
    p.setBrush(QColor(196, 214, 160));
    for (const Outline& o : Land()) {
        QPolygonF poly;
        for (const auto& [lon, lat] : o) poly << At(lon, lat);
        p.drawPolygon(poly);
    }

    // The grid every 30 degrees, dashed, with its labels.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The alpha of 150 lets the land show through the lines. Multiples of 30 degrees fall on whole
    // pixels, so without antialiasing the lines stay thin and sharp.
    p.setPen(QPen(QColor(60, 70, 90, 150), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // The loops stop short of 180 degrees and the poles, which are the image's own edges. The
    // meridians run from x = 60 to x = 660, the parallels from y = 60 to y = 300.
    for (int lon = -150; lon <= 150; lon += 30) p.drawLine(At(lon, 90), At(lon, -90));
    for (int lat = -60; lat <= 60; lat += 30) p.drawLine(At(-180, lat), At(180, lat));
    QFont f = p.font();
    // A size in pixels keeps the labels fitting their fixed boxes whatever the screen resolution.
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(QColor(30, 36, 48));
    for (int lon = -150; lon <= 150; lon += 30) {
        // The sign becomes a letter, so -150 reads 150W; zero belongs to neither side and gets
        // none.
        const QString t = lon == 0 ? QStringLiteral("0") : QString::number(std::abs(lon)) + (lon < 0 ? "W" : "E");
        const QPointF x = At(lon, 0);
        // The box is 30 pixels wide and centred on the meridian: for -150 it spans x = 45 to 75.
        // The lower row starts at 349 so that its 10 pixels end inside the 360 rows.
        p.drawText(QRectF(x.x() - 15, 1, 30, 10), Qt::AlignCenter, t);
        p.drawText(QRectF(x.x() - 15, 349, 30, 10), Qt::AlignCenter, t);
    }
    for (int lat = -60; lat <= 60; lat += 30) {
        const QString t = lat == 0 ? QStringLiteral("0") : QString::number(std::abs(lat)) + (lat < 0 ? "S" : "N");
        // Only y is used from this point, so the longitude passed does not matter.
        const QPointF y = At(0, lat);
        p.drawText(QRectF(2, y.y() - 6, 26, 12), Qt::AlignLeft | Qt::AlignVCenter, t);
        p.drawText(QRectF(693, y.y() - 6, 26, 12), Qt::AlignRight | Qt::AlignVCenter, t);
    }
    return img;
}

}  // namespace content::pictures
