#include "platform/linux/x_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace dz {

namespace {

struct Pair {
    KeySym sym;
    uint32_t vk;
};

// Keys other than letters, digits, F-keys and keypad digits. The first row
// of a virtual key is the keysym that makes it.
constexpr Pair kPairs[] = {
    {XK_BackSpace, 8},     {XK_Tab, 9},           {XK_ISO_Left_Tab, 9},  {XK_Clear, 12},
    {XK_Return, 13},       {XK_KP_Enter, 13},     {XK_Pause, 19},        {XK_Caps_Lock, 20},
    {XK_Escape, 27},       {XK_space, 32},        {XK_Prior, 33},        {XK_Next, 34},
    {XK_End, 35},          {XK_Home, 36},         {XK_Left, 37},         {XK_Up, 38},
    {XK_Right, 39},        {XK_Down, 40},         {XK_Print, 44},        {XK_Insert, 45},
    {XK_Delete, 46},       {XK_Super_L, 91},      {XK_Super_R, 92},      {XK_Menu, 93},
    {XK_KP_Multiply, 106}, {XK_KP_Add, 107},      {XK_KP_Separator, 108}, {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110},  {XK_KP_Delete, 110},   {XK_KP_Divide, 111},   {XK_Num_Lock, 144},
    {XK_Scroll_Lock, 145}, {XK_Shift_L, 160},     {XK_Shift_R, 161},     {XK_Control_L, 162},
    {XK_Control_R, 163},   {XK_Alt_L, 164},       {XK_Meta_L, 164},      {XK_Alt_R, 165},
    {XK_ISO_Level3_Shift, 165}, {XK_Meta_R, 165}, {XK_semicolon, 186},   {XK_equal, 187},
    {XK_comma, 188},       {XK_minus, 189},       {XK_period, 190},      {XK_slash, 191},
    {XK_grave, 192},       {XK_bracketleft, 219}, {XK_backslash, 220},   {XK_bracketright, 221},
    {XK_apostrophe, 222},  {XK_less, 226},        {XK_Hyper_L, 91},      {XK_Hyper_R, 92},
    {XK_dead_acute, 222},  {XK_dead_grave, 192},  {XK_dead_tilde, 222},  {XK_ccedilla, 186},
};

}  // namespace

uint32_t vk_for_keysym(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return uint32_t(sym - XK_a) + 65;
    if (sym >= XK_A && sym <= XK_Z) return uint32_t(sym - XK_A) + 65;
    if (sym >= XK_0 && sym <= XK_9) return uint32_t(sym - XK_0) + 48;
    if (sym >= XK_F1 && sym <= XK_F24) return uint32_t(sym - XK_F1) + 112;
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return uint32_t(sym - XK_KP_0) + 96;
    for (const Pair& p : kPairs)
        if (p.sym == sym) return p.vk;
    return 0;
}

KeySym keysym_for_vk(uint32_t vk) {
    if (vk >= 65 && vk <= 90) return XK_a + (vk - 65);
    if (vk >= 48 && vk <= 57) return XK_0 + (vk - 48);
    if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
    if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
    if (vk == 16) return XK_Shift_L;
    if (vk == 17) return XK_Control_L;
    if (vk == 18) return XK_Alt_L;
    for (const Pair& p : kPairs)
        if (p.vk == vk) return p.sym;
    return NoSymbol;
}

void KeycodeTable::load(Display* d) {
    vk.fill(0);
    int min_kc = 8, max_kc = 255;
    XDisplayKeycodes(d, &min_kc, &max_kc);
    for (int kc = min_kc; kc <= max_kc && kc < 256; ++kc) {
        KeySym base = XkbKeycodeToKeysym(d, KeyCode(kc), 0, 0);
        KeySym level2 = XkbKeycodeToKeysym(d, KeyCode(kc), 0, 1);
        uint32_t v = 0;
        // Keypad digits live on the Num Lock level.
        if (level2 >= XK_KP_0 && level2 <= XK_KP_9) v = vk_for_keysym(level2);
        if (!v) v = vk_for_keysym(base);
        vk[kc] = uint8_t(v);
    }
}

void ModifierBits::load(Display* d) {
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return;
    unsigned found_alt = 0, found_super = 0, found_num = 0;
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
            if (!kc) continue;
            KeySym s = XkbKeycodeToKeysym(d, kc, 0, 0);
            unsigned bit = 1u << mod;
            if ((s == XK_Alt_L || s == XK_Alt_R || s == XK_Meta_L) && !found_alt) found_alt = bit;
            if ((s == XK_Super_L || s == XK_Super_R) && !found_super) found_super = bit;
            if (s == XK_Num_Lock && !found_num) found_num = bit;
        }
    }
    XFreeModifiermap(map);
    if (found_alt) alt = found_alt;
    if (found_super) super = found_super;
    if (found_num) num_lock = found_num;
}

unsigned ModifierBits::state_for(ModifierMask m) const {
    unsigned s = 0;
    if (m & kModWin) s |= super;
    if (m & kModCtrl) s |= ControlMask;
    if (m & kModAlt) s |= alt;
    if (m & kModShift) s |= ShiftMask;
    return s;
}

}  // namespace dz
