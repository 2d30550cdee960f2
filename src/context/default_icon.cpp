#include "context/default_icon.h"

namespace dz {
namespace {

// src/img/icon16.rgba, turned into bytes at configure time.
const unsigned char kIcon[1024] = {
#include "default_icon_rgba.inc"
};

}  // namespace

const unsigned char* default_icon_rgba() { return kIcon; }

}  // namespace dz
