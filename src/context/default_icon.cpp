#include "context/default_icon.h"

#include <array>

namespace dz {
namespace {

// A dark pill with two light eyes, drawn once at start-up into the table.
constexpr std::array<unsigned char, 1024> draw_icon() {
    std::array<unsigned char, 1024> px{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            unsigned char* p = &px[(y * 16 + x) * 4];
            // pill: rows 4..11, rounded ends of radius 4 centred at x=4 and x=11
            bool inside = false;
            if (y >= 4 && y <= 11) {
                int cy2 = 2 * y - 15;  // doubled distance from the centre line (7.5)
                if (x >= 4 && x <= 11) inside = true;
                int cx2 = x < 4 ? 2 * x - 8 : 2 * x - 22;
                if ((x < 4 || x > 11) && cx2 * cx2 + cy2 * cy2 <= 64) inside = true;
            }
            if (!inside) continue;
            bool eye = (y >= 6 && y <= 9) && (x == 5 || x == 6 || x == 9 || x == 10);
            unsigned char c = eye ? 245 : 18;
            p[0] = c;
            p[1] = c;
            p[2] = eye ? 250 : 22;
            p[3] = 255;
        }
    }
    return px;
}

constexpr auto kIcon = draw_icon();

}  // namespace

const unsigned char* default_icon_rgba() { return kIcon.data(); }

}  // namespace dz
