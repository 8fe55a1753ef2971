// make-hdri: writes the five preset environment maps of resources/hdri (studio, parking, warehouse,
// night, sky) as 2048 x 1024 equirectangular Radiance pictures with run-length scanlines.
//
// Each map is a small scene evaluated per pixel direction: softboxes in a dark studio, an
// underground car park under rows of tube lights, a hall with tall windows and skylights, a city at
// night, and a clear sky with the sun. Surfaces are flat colours with a little fog, so that the
// scanlines keep long runs and the files stay small. The output depends on nothing but this file.
//
//   build/make-hdri resources/hdri
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 2048;
constexpr int HEIGHT = 1024;
constexpr double PI = std::numbers::pi;
constexpr double DEG = PI / 180.0;

struct Rgb {
    double r = 0, g = 0, b = 0;
    Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
    Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator*(const Rgb& o) const { return {r * o.r, g * o.g, b * o.b}; }
};

Rgb mix(const Rgb& a, const Rgb& b, double t) { return a * (1 - t) + b * t; }

struct Dir {
    double x, y, z;
};

// The direction of a pixel as the material preview looks it up: u = atan2(z, x) / 2pi + 0.5,
// straight up at the top row.
Dir pixel_direction(int px, int py) {
    const double u = (px + 0.5) / WIDTH, v = 1.0 - (py + 0.5) / HEIGHT;
    const double phi = (u - 0.5) * 2 * PI;
    const double y = -std::cos(v * PI);
    const double c = std::sqrt(std::max(0.0, 1 - y * y));
    return {std::cos(phi) * c, y, std::sin(phi) * c};
}

double azimuth_deg(const Dir& d) { return std::atan2(d.z, d.x) / DEG; }
double elevation_deg(const Dir& d) { return std::asin(std::clamp(d.y, -1.0, 1.0)) / DEG; }

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// 1 inside [lo, hi], falling to 0 over `soft` outside.
double band(double x, double lo, double hi, double soft) {
    return smoothstep(lo - soft, lo, x) * (1 - smoothstep(hi, hi + soft, x));
}

// Distance between two azimuths in degrees, across the seam.
double azimuth_gap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
double hash01(int a, int b, int salt) {
    return hash(uint32_t(a) * 73856093U ^ uint32_t(b) * 19349663U ^ uint32_t(salt) * 83492791U) /
           4294967296.0;
}

// ---- the scenes ------------------------------------------------------------------------------------

Rgb studio(const Dir& d) {
    const double az = azimuth_deg(d), el = elevation_deg(d);
    // A dark cyclorama: grey floor, walls fading towards the ceiling.
    Rgb c = el < 0 ? mix(Rgb{0.06, 0.06, 0.06}, Rgb{0.035, 0.035, 0.035}, smoothstep(0, -60, el))
                   : mix(Rgb{0.08, 0.08, 0.08}, Rgb{0.02, 0.02, 0.02}, smoothstep(5, 80, el));
    struct Softbox {
        double az, half_width, el_lo, el_hi, power;
        Rgb tint;
    };
    const Softbox boxes[] = {
        {40, 17, 12, 44, 14.0, {1.0, 0.97, 0.92}},  // key
        {-65, 14, 4, 30, 4.0, {0.92, 0.96, 1.0}},   // fill
        {168, 9, 18, 56, 9.0, {1.0, 1.0, 1.0}},     // rim
        {-115, 6, 2, 22, 2.5, {1.0, 0.95, 0.9}},    // kicker
    };
    for (const Softbox& b : boxes) {
        const double w = band(azimuth_gap(az, b.az), -1, b.half_width, 1.2) * band(el, b.el_lo, b.el_hi, 1.2);
        if (w > 0) c = mix(c, b.tint * b.power, w);
    }
    // A strip light overhead.
    const double strip = band(el, 68, 84, 1.0) * band(azimuth_gap(az, 0), -1, 28, 1.5);
    if (strip > 0) c = mix(c, Rgb{7, 7, 7}, strip);
    return c;
}

// Where a ray from the eye meets the plane y = h; no value behind it.
bool plane_hit(const Dir& d, double h, double& x, double& z, double& t) {
    if (std::fabs(d.y) < 1e-6 || (h > 0) != (d.y > 0)) return false;
    t = h / d.y;
    x = d.x * t;
    z = d.z * t;
    return true;
}

Rgb fogged(const Rgb& c, double t, double depth, const Rgb& fog) { return mix(fog, c, std::exp(-t / depth)); }

Rgb parking(const Dir& d) {
    const Rgb fog{0.012, 0.013, 0.012};
    double x, z, t;
    // The eye stands in the lane, off the centre line and between the fittings.
    const double eye_x = 1.1, eye_z = 1.4;
    if (plane_hit(d, 1.2, x, z, t)) {  // the ceiling, 2.7 m over the floor
        x += eye_x, z += eye_z;
        Rgb c{0.035, 0.035, 0.033};
        if (t < 45) {
            // Tube lights: rows across the lane every 4 m, fittings 1.5 m long every 3.2 m.
            const double rz = z - 4.0 * std::round(z / 4.0), rx = x - 3.2 * std::round(x / 3.2);
            if (std::fabs(rz) < 0.09 && std::fabs(rx) < 0.75) c = Rgb{0.9, 0.97, 1.0} * 22.0;
            // Concrete beams along the lane.
            else if (std::fabs(z - 6.0 * std::round(z / 6.0)) < 0.25)
                c = Rgb{0.025, 0.025, 0.024};
        }
        return fogged(c, t, 30, fog);
    }
    if (plane_hit(d, -1.5, x, z, t)) {  // the floor
        x += eye_x, z += eye_z;
        Rgb c{0.055, 0.055, 0.05};
        if (t < 40) {
            const double az = std::fabs(z);
            // Bay lines either side of the lane, and the lane's dashed centre line.
            if (az > 3.0 && az < 8.0 && std::fabs(x - 2.6 * std::round(x / 2.6)) < 0.06)
                c = Rgb{0.28, 0.28, 0.27};
            else if (az < 0.07 && std::fmod(std::fabs(x), 3.0) < 1.5)
                c = Rgb{0.32, 0.24, 0.03};
            // Pools of light under the fittings.
            const double rz = z - 4.0 * std::round(z / 4.0);
            c = c * (1.0 + 0.8 * band(rz, -0.6, 0.6, 0.8));
        }
        return fogged(c, t, 26, fog);
    }
    return fog;
}

// Where a ray from the eye leaves the hall: x in [-15, 15], z in [-25, 25], floor -1.6, roof 8.
Rgb warehouse(const Dir& d) {
    constexpr double HX = 15, HZ = 25, FLOOR = -1.6, ROOF = 8;
    double t = 1e9;
    int side = -1;
    auto consider = [&](double dist, int s) {
        if (dist > 0 && dist < t) t = dist, side = s;
    };
    if (std::fabs(d.x) > 1e-9) consider((d.x > 0 ? HX : -HX) / d.x, 0);
    if (std::fabs(d.z) > 1e-9) consider((d.z > 0 ? HZ : -HZ) / d.z, 1);
    if (std::fabs(d.y) > 1e-9) consider((d.y > 0 ? ROOF : FLOOR) / d.y, 2);
    const double x = d.x * t, y = d.y * t, z = d.z * t;
    const Rgb daylight{0.85, 0.92, 1.05};
    Rgb c;
    if (side == 2 && d.y < 0) {  // concrete floor with patches of sun from the skylights
        c = Rgb{0.09, 0.085, 0.078};
        const double sx = x + 3.0, sz = z - 5.0 * std::round(z / 5.0);
        if (std::fabs(std::fabs(sx) - 7) < 1.0 && std::fabs(sz) < 1.4) c = Rgb{1.0, 0.9, 0.75} * 0.9;
    } else if (side == 2) {  // roof: skylight strips and steel beams
        c = Rgb{0.03, 0.03, 0.032};
        if (std::fabs(std::fabs(x) - 7) < 1.0) c = daylight * 6.0;
        if (std::fabs(z - 5.0 * std::round(z / 5.0)) < 0.18) c = Rgb{0.012, 0.012, 0.013};
    } else {
        const double along = side == 0 ? z : x;
        c = y < 1.0 ? Rgb{0.07, 0.045, 0.035} : Rgb{0.075, 0.075, 0.072};  // brick base, painted wall
        if (side == 0) {
            // Tall windows every 5 m, their mullions every 0.8 m, a transom at 3.8 m.
            const double wz = along - 5.0 * std::round(along / 5.0);
            if (std::fabs(wz) < 1.6 && y > 1.5 && y < 6.2) {
                const bool mullion = std::fabs((wz + 1.6) - 0.8 * std::round((wz + 1.6) / 0.8)) < 0.05 ||
                                     std::fabs(y - 3.8) < 0.06;
                c = mullion ? Rgb{0.02, 0.02, 0.02} : daylight * (3.0 + 0.6 * smoothstep(1.5, 6.2, y));
            }
        } else if (z < 0 && std::fabs(x) < 4.5 && y < 3.2) {
            c = Rgb{0.95, 0.95, 1.0} * 4.0;  // the open loading door at the far end
        }
    }
    return fogged(c, t, 120, Rgb{0.05, 0.05, 0.05});
}

Rgb night(const Dir& d, int px, int py) {
    const double az = azimuth_deg(d), el = elevation_deg(d);
    // The skyline: blocks of 2 to 12 degrees wide, up to 7 degrees high.
    const int block = int(std::floor((az + 180) / 4.0));
    const double height = 0.6 + 6.5 * hash01(block, 0, 1) * hash01(block, 1, 2);
    if (el < 0) {
        Rgb ground{0.006, 0.006, 0.008};
        // Street lights along the horizon.
        const double lamp = azimuth_gap(az, 3.0 * std::round(az / 3.0));
        if (el > -1.2 && el < -0.6 && lamp < 0.18) ground = Rgb{1.0, 0.55, 0.15} * 9.0;
        return ground;
    }
    if (el < height) {
        Rgb wall{0.004, 0.004, 0.006};
        const double wx = (az + 180) * 4, wy = el * 4;  // windows of a quarter degree
        const int ix = int(std::floor(wx)), iy = int(std::floor(wy));
        const double fx = wx - ix, fy = wy - iy;
        if (fx > 0.2 && fx < 0.8 && fy > 0.25 && fy < 0.75 && hash01(ix, iy, 3) < 0.35)
            wall = Rgb{1.0, 0.76, 0.42} * (0.8 + 1.2 * hash01(ix, iy, 4));
        return wall;
    }
    Rgb sky = mix(Rgb{0.035, 0.04, 0.07}, Rgb{0.004, 0.006, 0.016}, smoothstep(0, 60, el));
    sky = sky + Rgb{0.05, 0.035, 0.02} * (1 - smoothstep(0, 12, el));  // the city's glow
    // The moon and its halo.
    const double moon_az = 60, moon_el = 35;
    const double gap =
        std::acos(std::clamp(std::cos(el * DEG) * std::cos(moon_el * DEG) * std::cos((az - moon_az) * DEG) +
                                 std::sin(el * DEG) * std::sin(moon_el * DEG),
                             -1.0, 1.0)) /
        DEG;
    if (gap < 0.7) return Rgb{0.9, 0.92, 1.0} * 45.0;
    if (gap < 6) sky = sky + Rgb{0.06, 0.065, 0.08} * std::pow(1 - gap / 6, 2);
    // Stars: single pixels, more of them higher up.
    if (el > 12 && hash01(px, py, 5) < 0.0012) sky = Rgb{1, 1, 1} * (0.3 + 2.0 * hash01(px, py, 6));
    return sky;
}

Rgb sky(const Dir& d) {
    const double el = elevation_deg(d);
    const Dir sun = {std::cos(40 * DEG) * std::cos(-40 * DEG), std::sin(40 * DEG),
                     std::cos(40 * DEG) * std::sin(-40 * DEG)};
    const double gap = std::acos(std::clamp(d.x * sun.x + d.y * sun.y + d.z * sun.z, -1.0, 1.0)) / DEG;
    if (gap < 0.27) return Rgb{1.0, 0.97, 0.9} * 3000.0;  // the sun's disc
    if (el < 0) {
        const Rgb near{0.16, 0.17, 0.1}, far{0.06, 0.08, 0.035};
        // Fields fading into the distance, and haze at the horizon.
        return mix(near, far, smoothstep(0, -40, el)) + Rgb{0.25, 0.27, 0.3} * (1 - smoothstep(0, 2.5, -el));
    }
    Rgb c = mix(Rgb{0.95, 1.0, 1.1} * 1.3, Rgb{0.22, 0.42, 0.95}, std::pow(smoothstep(0, 90, el), 0.45));
    if (gap < 25) c = c + Rgb{1.0, 0.9, 0.7} * (2.5 * std::pow(1 - gap / 25, 4));  // glow around the sun
    return c;
}

// ---- writing ---------------------------------------------------------------------------------------

std::array<uint8_t, 4> rgbe(const Rgb& c) {
    const double m = std::max({c.r, c.g, c.b});
    if (m < 1e-32) return {0, 0, 0, 0};
    int e = 0;
    const double f = std::frexp(m, &e);  // m = f * 2^e, f in [0.5, 1)
    const double scale = f * 256.0 / m;
    auto q = [&](double v) { return uint8_t(std::min(255.0, std::floor(std::max(v, 0.0) * scale + 0.5))); };
    return {q(c.r), q(c.g), q(c.b), uint8_t(std::clamp(e + 128, 0, 255))};
}

// One plane of a scanline: runs of at least four equal bytes (up to 127), the rest in literals of
// up to 128 bytes.
void encode_plane(const uint8_t* p, int n, std::string& out) {
    auto run_at = [&](int i) {
        int r = 1;
        while (i + r < n && r < 127 && p[i + r] == p[i]) ++r;
        return r;
    };
    int i = 0;
    while (i < n) {
        const int r = run_at(i);
        if (r >= 4) {
            out += char(128 + r);
            out += char(p[i]);
            i += r;
            continue;
        }
        const int start = i;
        while (i < n && i - start < 128 && run_at(i) < 4) ++i;
        out += char(i - start);
        out.append(reinterpret_cast<const char*>(p + start), size_t(i - start));
    }
}

std::string radiance(const std::function<Rgb(const Dir&, int, int)>& scene) {
    std::string out = "#?RADIANCE\n# made by make-hdri\nFORMAT=32-bit_rle_rgbe\n\n-Y " +
                      std::to_string(HEIGHT) + " +X " + std::to_string(WIDTH) + "\n";
    std::vector<uint8_t> planes(size_t(WIDTH) * 4);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const auto px = rgbe(scene(pixel_direction(x, y), x, y));
            for (int c = 0; c < 4; ++c) planes[size_t(c) * WIDTH + size_t(x)] = px[size_t(c)];
        }
        out += {char(2), char(2), char(WIDTH >> 8), char(WIDTH & 0xff)};
        for (int c = 0; c < 4; ++c) encode_plane(planes.data() + size_t(c) * WIDTH, WIDTH, out);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-hdri OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Map {
        const char* name;
        std::function<Rgb(const Dir&, int, int)> scene;
    };
    const Map maps[] = {
        {"studio.hdr", [](const Dir& d, int, int) { return studio(d); }},
        {"parking.hdr", [](const Dir& d, int, int) { return parking(d); }},
        {"warehouse.hdr", [](const Dir& d, int, int) { return warehouse(d); }},
        {"night.hdr", night},
        {"sky.hdr", [](const Dir& d, int, int) { return sky(d); }},
    };
    for (const Map& m : maps) {
        const std::string bytes = radiance(m.scene);
        const std::string path = folder + "/" + m.name;
        std::ofstream f(path, std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
