#pragma once

#include <algorithm>

// Points, sizes and rectangles in desktop coordinates: the origin at the bottom left of the
// primary screen, y growing upwards, values in device-independent pixels ("points").

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double maxX() const { return origin.x + size.width; }
    double midX() const { return origin.x + size.width / 2; }
    double minY() const { return origin.y; }
    double maxY() const { return origin.y + size.height; }
    double midY() const { return origin.y + size.height / 2; }

    // Half-open, like a pixel grid: the left and bottom edges belong to the rectangle, the right
    // and top edges do not.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    bool operator==(const Rect&) const = default;
};
