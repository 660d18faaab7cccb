#pragma once
// The world map of the map window, painted from code: an equirectangular map of 721 x 360 pixels,
// north up, 2 pixels to the degree, the prime meridian at x = 360 and the equator at y = 180, with
// a dashed grid every 30 degrees labelled 150W..150E along the top and bottom and 60N..60S at the
// sides. The coastlines are coarse outlines, enough to see where a sound was recorded.

#include <QImage>

namespace content::pictures {

QImage WorldMap();

}  // namespace content::pictures
