/*
 * Holds the GLSL text of the preview's two programs and turns a vertex and fragment pair into a
 * linked program. compile_preview_program puts each source through compile_stage, links the two
 * and returns the program's name, which the caller then owns. Failures are printed to the console
 * and come back as 0, not as an exception. The GL calls need a current context. The vertex shaders
 * multiply matrix by column vector, so row-major matrices have to be uploaded transposed.
 */
#include "ui/gl/shader_viewer_programs.h"

#include "core/base/console.h"

#include <QOpenGLFunctions_2_1>

#include <stdexcept>
#include <string>
#include <vector>

namespace brelvik {
namespace {

// Positions and normals go to the fragment stage in the space uM maps to, so uCam must be given in
// that same space. Normals are turned by the upper 3 x 3 of uM, which keeps them perpendicular to
// the surface for rotations and uniform scales but not for uneven ones. gl_Position is computed by
// the same expression as in FLAT_VERTEX; invariant guarantees equal depths only while the two stay
// identical.
const char* const PBR_VERTEX = R"(#version 120
attribute vec3 aPos;
attribute vec3 aNrm;
attribute vec2 aUV;
uniform mat4 uMVP;
uniform mat4 uM;
invariant gl_Position;
varying vec3 vPos;
varying vec3 vNrm;
varying vec2 vUV;
void main() {
    vPos = (uM * vec4(aPos, 1.0)).xyz;
    vNrm = normalize(mat3(uM) * aNrm);
    vUV = aUV;
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

// Albedo is decoded with a 2.2 power, shaded linearly, then tone mapped and encoded again. A
// non-metal seen head-on has F = 0.04, which leaves 0.96 of its albedo to the diffuse part. The
// coat dims the layers below by 1 - FC before adding its own reflection; emission is added
// afterwards and is not dimmed. Roughness blurs reflections through the mip bias, so the
// environment texture needs mipmaps. Film thickness is green x 10000: the smallest 8-bit step,
// 1/255, gives about 39 and passes the 0.5 threshold, so a texel of 0 switches the film off.
const char* const PBR_FRAGMENT = R"(#version 120
uniform sampler2D uAlbedo;
uniform sampler2D uMetallic;
uniform sampler2D uRoughness;
uniform sampler2D uReflection;
uniform sampler2D uCoating;
uniform sampler2D uCoatRoughness;
uniform sampler2D uEmission;
uniform sampler2D uSheen;
uniform sampler2D uSheenRoughness;
uniform sampler2D uThinFilm;
uniform sampler2D uHDRI;
uniform int uHasHDRI;
uniform float uHDRIIntensity;
uniform float uHDRIRotation;
uniform float uReflectIntensity;
uniform vec3 uCam;
varying vec3 vPos;
varying vec3 vNrm;
varying vec2 vUV;

const float PI = 3.14159265359;
const float SPECULAR_GAIN = 0.30;

// Equirectangular: straight down at v = 0, straight up at v = 1; the bias blurs through the mips.
// Where u wraps from 1 to 0 its screen derivative jumps and would pick the coarsest mip, drawing the
// panorama's seam as a line across curved mirrors; of two u that wrap half a turn apart, the one
// that does not wrap within the pixel's neighbourhood is taken (the texture repeats across u).
vec3 env(vec3 d, float bias) {
    if (uHasHDRI == 0) return vec3(uHDRIIntensity * 0.85);
    float turn = atan(d.z, d.x) / (2.0 * PI) + uHDRIRotation + 0.5;
    float u_wrap_at_0 = fract(turn);
    float u_wrap_at_half = fract(turn + 0.5) - 0.5;
    float u = fwidth(u_wrap_at_0) <= fwidth(u_wrap_at_half) + 1e-6 ? u_wrap_at_0 : u_wrap_at_half;
    float v = acos(clamp(-d.y, -1.0, 1.0)) / PI;
    return texture2D(uHDRI, vec2(u, v), bias).rgb * uHDRIIntensity;
}

vec3 schlick(float c, vec3 f0) { return f0 + (1.0 - f0) * pow(clamp(1.0 - c, 0.0, 1.0), 5.0); }
float schlick(float c, float f0) { return f0 + (1.0 - f0) * pow(clamp(1.0 - c, 0.0, 1.0), 5.0); }

// The fitted filmic curve.
vec3 tone(vec3 x) { return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }

void main() {
    vec3 albedo = pow(texture2D(uAlbedo, vUV).rgb, vec3(2.2));
    float metallic = texture2D(uMetallic, vUV).r;
    float rough = clamp(texture2D(uRoughness, vUV).r, 0.04, 1.0);
    float spec_weight = texture2D(uReflection, vUV).r;
    float coat_weight = texture2D(uCoating, vUV).r;
    float coat_rough = clamp(texture2D(uCoatRoughness, vUV).r, 0.02, 1.0);
    vec3 emission = texture2D(uEmission, vUV).rgb;
    float sheen_weight = texture2D(uSheen, vUV).r;
    float sheen_rough = clamp(texture2D(uSheenRoughness, vUV).r, 0.04, 1.0);
    vec3 film = texture2D(uThinFilm, vUV).rgb;
    float film_weight = film.r;
    float thickness = film.g * 10000.0;
    float film_ior = 1.0 + film.b * 3.0;

    vec3 N = normalize(vNrm);
    vec3 V = normalize(uCam - vPos);
    if (dot(N, V) < 0.0) N = -N;
    vec3 R = reflect(-V, N);
    float ndv = max(dot(N, V), 0.0);

    vec3 F0 = mix(vec3(0.04), albedo, metallic);
    vec3 F = schlick(ndv, F0);
    vec3 diffuse = (1.0 - F) * (1.0 - metallic) * albedo * env(N, 8.0);
    vec3 specular = F * env(R, rough * 9.0) * spec_weight * uReflectIntensity * SPECULAR_GAIN;

    float FC = schlick(ndv, 0.04) * coat_weight;
    vec3 coat = FC * env(R, coat_rough * 6.0) * uReflectIntensity * SPECULAR_GAIN * 0.85;

    float lobe = pow(clamp(1.0 - ndv, 0.0, 1.0), 4.0) * sheen_weight * (1.0 - metallic);
    vec3 sheen = albedo * lobe / (sheen_rough * 3.0 + 0.35);

    float film_on = thickness >= 0.5 ? 1.0 : 0.0;
    float phase = thickness * 0.035 + film_ior * 2.0 + ndv * 5.0;
    vec3 tint = vec3(0.5 + 0.5 * sin(phase), 0.5 + 0.5 * sin(phase + 2.1), 0.5 + 0.5 * sin(phase + 4.2));
    float amplitude = max(film_weight, 0.15) * film_on;
    specular = specular + specular * tint * amplitude * 0.35;

    vec3 colour = diffuse + specular + sheen;
    colour = colour * (1.0 - FC) + coat;
    colour = colour + emission;
    colour = tone(colour);
    gl_FragColor = vec4(pow(colour, vec3(1.0 / 2.2)), 1.0);
}
)";

const char* const FLAT_VERTEX = R"(#version 120
attribute vec3 aPos;
uniform mat4 uMVP;
invariant gl_Position;  // the model's depth pass and its shading meet exactly
void main() { gl_Position = uMVP * vec4(aPos, 1.0); }
)";

// The colour is written as given, without the tone curve or gamma of PBR_FRAGMENT, so uColor is
// already a display colour.
const char* const FLAT_FRAGMENT = R"(#version 120
uniform vec4 uColor;
void main() { gl_FragColor = uColor; }
)";

std::string shader_log(QOpenGLFunctions_2_1* f, GLuint shader) {
    GLint len = 0;
    f->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    // GL reports a length of 0 when there is no log; one zeroed byte still makes text.data() a
    // valid empty string.
    std::vector<char> text(size_t(std::max(len, 1)), '\0');
    f->glGetShaderInfoLog(shader, GLsizei(text.size()), nullptr, text.data());
    return text.data();
}

std::string program_log(QOpenGLFunctions_2_1* f, GLuint program) {
    GLint len = 0;
    f->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> text(size_t(std::max(len, 1)), '\0');
    f->glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
    return text.data();
}

// Returns 0 when the source does not compile, after printing the log under the tag, but throws
// when GL gives no shader object at all. compile_preview_program handles the two separately: the
// first has already been reported, the second is printed by its catch block.
GLuint compile_stage(QOpenGLFunctions_2_1* f, GLenum kind, const QString& source, const char* tag) {
    const GLuint shader = f->glCreateShader(kind);
    if (!shader) throw std::runtime_error("no shader object could be created");
    // The UTF-8 copy needs a name of its own: ptr points into it and must stay valid until
    // glShaderSource has copied the text.
    const QByteArray text = source.toUtf8();
    const char* ptr = text.constData();
    const GLint len = GLint(text.size());
    f->glShaderSource(shader, 1, &ptr, &len);
    f->glCompileShader(shader);
    GLint ok = GL_FALSE;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log belongs to the shader object, so it has to be read before the delete.
        console_line(std::string(tag) + " " + shader_log(f, shader));
        f->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

const PreviewShaderSources& default_preview_shader_sources() {
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // reference.
    static const PreviewShaderSources sources{PBR_VERTEX, PBR_FRAGMENT, FLAT_VERTEX, FLAT_FRAGMENT};
    return sources;
}

unsigned int compile_preview_program(QOpenGLFunctions_2_1* f, const QString& vertex,
                                     const QString& fragment) {
    // Declared outside the try block so that the catch block can see which stages exist and delete
    // them.
    GLuint vs = 0, fs = 0;
    try {
        vs = compile_stage(f, GL_VERTEX_SHADER, vertex, "[Vert]");
        if (!vs) return 0;
        fs = compile_stage(f, GL_FRAGMENT_SHADER, fragment, "[Frag]");
        if (!fs) {
            f->glDeleteShader(vs);
            return 0;
        }
        const GLuint program = f->glCreateProgram();
        if (!program) throw std::runtime_error("no program object could be created");
        // No attribute locations are bound before the link, so the linker picks them; they have to
        // be looked up by name in the finished program.
        f->glAttachShader(program, vs);
        f->glAttachShader(program, fs);
        f->glLinkProgram(program);
        GLint ok = GL_FALSE;
        f->glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            console_line("[Link] " + program_log(f, program));
            // Deleting the program detaches its shaders, so the two deletes after it free them at
            // once.
            f->glDeleteProgram(program);
            f->glDeleteShader(vs);
            f->glDeleteShader(fs);
            return 0;
        }
        // The shaders are still attached, so GL only marks them here and frees them when the
        // program itself is deleted.
        f->glDeleteShader(vs);
        f->glDeleteShader(fs);
        return program;
    } catch (const std::exception& e) {
        console_line(std::string("[Compile] ") + e.what());
        if (vs) f->glDeleteShader(vs);
        if (fs) f->glDeleteShader(fs);
        return 0;
    }
}

}  // namespace brelvik
