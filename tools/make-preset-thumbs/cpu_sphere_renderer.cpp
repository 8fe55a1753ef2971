// A sphere seen head-on under a studio light, shaded on the CPU: Lambert diffuse, a Schlick Fresnel
// with reflections of the studio's soft boxes widened by the roughness, a clear coat, a sheen rim, a
// thin-film interference tint and emission, over a dark backdrop with a contact shadow. It is a
// stylised preview of the material, made to tell the presets apart at 96 px, not a reference render.
#include "thumbnail_renderer.h"

#include "core/base/json_io.h"
#include "core/material/layer_material.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brelvik::thumbs {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int SUPERSAMPLE = 4;  // samples a pixel side

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec operator*(Vec a, Vec b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec normalized(Vec a) { return a * (1.0 / std::sqrt(dot(a, a))); }
Vec mix(Vec a, Vec b, double t) { return a * (1 - t) + b * t; }
Vec grey(double v) { return {v, v, v}; }

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

Vec linear_colour(const Rgb& c) {
    return {srgb_to_linear(c[0] / 255.0), srgb_to_linear(c[1] / 255.0), srgb_to_linear(c[2] / 255.0)};
}

// The studio: three soft boxes over a grey gradient, y up, z towards the viewer.
struct SoftBox {
    Vec dir;
    double radius;  // angular, radians
    double intensity;
};
const std::array<SoftBox, 4> STUDIO = {{
    {normalized({-0.55, 0.62, 0.56}), 0.34, 5.0},  // key, upper left
    {normalized({0.75, 0.25, 0.45}), 0.22, 1.6},   // fill, right
    {normalized({0.30, 0.55, -0.78}), 0.30, 2.4},  // rim, behind
    {normalized({0.0, 1.0, 0.2}), 0.60, 0.9},      // ceiling
}};

// Walls lit towards the horizon over a darker floor: what a metal mirrors between the boxes. A
// rougher surface sees the horizon and the floor's edge wider and softer.
double sky(Vec d, double roughness) {
    const double g = 0.5 + 0.5 * d.y;
    const double width = 0.22 + 0.9 * roughness;
    const double horizon = 0.22 / width * std::exp(-(d.y / width) * (d.y / width));
    const double edge = 0.02 + 0.6 * roughness;
    const double floor_to_wall = smoothstep(-edge, edge, d.y);
    return 0.05 + (0.03 + 0.22 * g * g) * floor_to_wall + 0.30 * horizon;
}

// Light reaching the eye along a reflection `d` off a surface of that roughness: the boxes'
// edges soften and their peak falls as the lobe widens, keeping their energy about the same.
Vec reflected_studio(Vec d, double roughness) {
    const double blur = 0.015 + 1.1 * roughness * roughness + 0.25 * roughness;
    double v = sky(d, roughness);
    for (const SoftBox& b : STUDIO) {
        const double angle = std::acos(std::clamp(dot(d, b.dir), -1.0, 1.0));
        const double coverage = smoothstep(b.radius + blur, b.radius - blur * 0.5, angle);
        const double spread = (b.radius * b.radius) / ((b.radius + blur) * (b.radius + blur));
        v += b.intensity * coverage * spread;
    }
    return grey(v);
}

// Light falling on a surface of that normal, for the diffuse and the sheen.
double irradiance(Vec n) {
    double e = 0.10 + 0.22 * (0.5 + 0.5 * n.y);
    for (const SoftBox& b : STUDIO) e += b.intensity * 0.22 * b.radius * std::max(0.0, dot(n, b.dir));
    return e;
}

Vec schlick(Vec f0, double cos_theta, double roughness) {
    const double k =
        std::pow(1.0 - std::clamp(cos_theta, 0.0, 1.0), 5.0) * (1.0 - roughness) * (1.0 - roughness);
    return f0 + (grey(1.0) - f0) * k;
}

// Interference of a film seen at that angle, per channel (650, 532 and 460 nm), about 1 on average.
Vec thin_film_tint(double cos_view, double ior, double thickness_nm) {
    const double sin_t = std::sqrt(std::max(0.0, 1.0 - cos_view * cos_view)) / ior;
    const double cos_t = std::sqrt(std::max(0.0, 1.0 - sin_t * sin_t));
    const double path = 2.0 * ior * thickness_nm * cos_t;
    auto channel = [&](double lambda) { return 0.15 + 1.7 * (0.5 + 0.5 * std::cos(2 * PI * path / lambda)); };
    return {channel(650.0), channel(532.0), channel(460.0)};
}

struct Material {
    Vec albedo;
    double metallic, roughness, specular, coating, coat_roughness, opacity;
    Vec emission;
    double sheen, sheen_roughness;
    ThinFilm film;
};

Material material_of(const Json& p) {
    auto unit = [&](const char* key, double fallback) {
        return std::clamp(value_or(p, key, fallback), 0.0, 1.0);
    };
    Material m;
    m.albedo = linear_colour(material_color(p, "diffuse", {200, 200, 200}));
    m.metallic = unit("metallic", 0.0);
    m.roughness = unit("roughness", 0.2);
    m.specular = unit("reflection", 0.5);
    m.coating = unit("coating", 0.0);
    m.coat_roughness = unit("coat_roughness", 0.03);
    m.opacity = unit("opacity", 1.0);
    const Rgb e = has_key(p, "emission_color") ? material_color(p, "emission_color", {0, 0, 0})
                                               : material_color(p, "emission", {0, 0, 0});
    const double strength = std::clamp(value_or(p, "emission_strength", 0.0), 0.0, EMISSION_STRENGTH_MAX);
    m.emission = linear_colour(e) * strength;
    m.sheen = unit("sheen", 0.0);
    m.sheen_roughness = unit("sheen_roughness", 0.5);
    Json film = Json::object();
    film["thin_film_weight"] = unit("thin_film_weight", 0.0);
    film["thin_film_ior"] = value_or(p, "thin_film_ior", THIN_FILM_IOR_DEFAULT);
    film["thin_film_thickness_nm"] = value_or(p, "thin_film_thickness_nm", 0.0);
    m.film = thin_film_of(film);
    return m;
}

Vec shade(const Material& m, Vec n) {
    const Vec view{0, 0, 1};
    const double nv = std::max(dot(n, view), 0.0);
    const Vec r = n * (2 * nv) - view;

    const Vec f0 = mix(grey(0.08 * m.specular), m.albedo, m.metallic);
    Vec fresnel = schlick(f0, nv, m.roughness);
    if (m.film.thickness_nm > 0 && m.film.weight > 0)
        fresnel =
            fresnel * mix(grey(1.0), thin_film_tint(nv, m.film.ior, m.film.thickness_nm), m.film.weight);
    const Vec specular = fresnel * reflected_studio(r, m.roughness);
    const Vec diffuse = m.albedo * ((1.0 - m.metallic) * (1.0 - 0.08 * m.specular) * irradiance(n));
    Vec colour = diffuse + specular;

    if (m.sheen > 0) {
        const double rim = std::pow(1.0 - nv, 1.5 + 4.0 * (1.0 - m.sheen_roughness));
        const Vec tint = mix(grey(1.0), m.albedo, 0.4);
        colour = colour + tint * (m.sheen * 0.9 * rim * irradiance(n));
    }
    if (m.coating > 0) {
        const Vec coat_f = schlick(grey(0.04), nv, m.coat_roughness);
        colour = colour * (1.0 - m.coating * coat_f.x) +
                 coat_f * reflected_studio(r, m.coat_roughness) * m.coating;
    }
    return colour + m.emission * 0.45;  // toned down so that the glow keeps the sphere's shape
}

Vec backdrop(double u, double v) {
    // A dark wall fading to a floor, with a soft shadow under the sphere.
    double g = 0.016 + 0.030 * (1.0 - v);
    const double dx = (u - 0.5) / 0.33, dy = (v - 0.875) / 0.06;
    g *= 1.0 - 0.55 * std::exp(-(dx * dx + dy * dy));
    return grey(g);
}

int to_byte(double linear) {
    const double mapped = 1.0 - std::exp(-1.4 * std::max(0.0, linear));  // soft shoulder for the highlights
    return static_cast<int>(std::floor(std::clamp(linear_to_srgb(mapped), 0.0, 1.0) * 255.0 + 0.5));
}

class CpuSphereRenderer : public ThumbnailRenderer {
public:
    QImage render(const Json& preset, int size) override {
        const Material m = material_of(preset);
        QImage img(size, size, QImage::Format_RGB32);
        const double cx = size * 0.5, cy = size * 0.46, radius = size * 0.38;
        for (int py = 0; py < size; ++py) {
            for (int px = 0; px < size; ++px) {
                Vec sum;
                for (int sy = 0; sy < SUPERSAMPLE; ++sy) {
                    for (int sx = 0; sx < SUPERSAMPLE; ++sx) {
                        const double fx = px + (sx + 0.5) / SUPERSAMPLE;
                        const double fy = py + (sy + 0.5) / SUPERSAMPLE;
                        const Vec back = backdrop(fx / size, fy / size);
                        const double x = (fx - cx) / radius, y = (cy - fy) / radius;
                        const double rr = x * x + y * y;
                        if (rr >= 1.0) {
                            sum = sum + back;
                            continue;
                        }
                        const Vec n{x, y, std::sqrt(1.0 - rr)};
                        sum = sum + mix(back, shade(m, n), m.opacity);
                    }
                }
                const Vec c = sum * (1.0 / (SUPERSAMPLE * SUPERSAMPLE));
                img.setPixel(px, py, qRgb(to_byte(c.x), to_byte(c.y), to_byte(c.z)));
            }
        }
        return img;
    }
};

}  // namespace

std::unique_ptr<ThumbnailRenderer> make_cpu_sphere_renderer() {
    return std::make_unique<CpuSphereRenderer>();
}

}  // namespace brelvik::thumbs
