#pragma once
// The shipped pictures, painted from code: landscapes for the environments, a few pictures of single
// sounds, the default picture, the environment browser's tile and the custom slider's thumbs.

#include <QImage>
#include <QString>

#include <cstdint>

namespace content::pictures {

enum class Scene {
    Meadow, MeadowEvening, Shore, ShoreDusk, ForestNight, NightPond, Rain, RainWindow, Temple, TempleMist,
    Relaxation, RelaxationDeep,
    // Pictures of single sounds.
    Robin, Owl, Bell, Wave,
    // The default picture shown when an environment has none.
    Default,
};

// Paints a scene at the given size; the same seed gives the same picture.
QImage Paint(Scene scene, int width, int height, std::uint64_t seed);

// The environment browser's tile picture (about 100 x 75).
QImage EnvironmentTile();
// The custom slider's thumb pictures: horizontal (SliderL) and vertical (SliderV).
QImage SliderThumb(bool vertical);

}  // namespace content::pictures
