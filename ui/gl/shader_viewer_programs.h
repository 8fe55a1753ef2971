#pragma once
// The material preview's two GLSL 1.20 programs: the physically based one (ten material maps and an
// equirectangular environment) and the flat colour one of the grid and the axis cross.
#include <QString>

#include <array>

class QOpenGLFunctions_2_1;

namespace brelvik {

struct PreviewShaderSources {
    QString pbr_vertex, pbr_fragment, flat_vertex, flat_fragment;
};
const PreviewShaderSources& default_preview_shader_sources();

// The samplers by texture unit, 0 to 10.
inline constexpr std::array<const char*, 11> PREVIEW_SAMPLERS = {
    "uAlbedo",   "uMetallic", "uRoughness",      "uReflection", "uCoating", "uCoatRoughness",
    "uEmission", "uSheen",    "uSheenRoughness", "uThinFilm",   "uHDRI"};

// Compiles and links one program; 0 when a stage does not compile or the link fails, after printing
// "[Vert] ", "[Frag] " or "[Link] " and the info log. The shader objects are deleted after a link.
unsigned int compile_preview_program(QOpenGLFunctions_2_1* f, const QString& vertex, const QString& fragment);

}  // namespace brelvik
