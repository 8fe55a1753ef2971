#pragma once
// Plain value types of mesh geometry, shared by the OBJ reader, the projection maths and the writers.
#include <optional>
#include <vector>

namespace brelvik {

struct Vec2 {
    double u = 0, v = 0;
    bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Vec3&) const = default;
};

struct Bounds3 {
    Vec3 min, max;
    bool operator==(const Bounds3&) const = default;
};

// Component-wise minimum and maximum; no value without points.
std::optional<Bounds3> bounds_of(const std::vector<Vec3>& points);
// Over the points whose flag is set; no value when none is.
std::optional<Bounds3> bounds_of(const std::vector<Vec3>& points, const std::vector<char>& used);

}  // namespace brelvik
