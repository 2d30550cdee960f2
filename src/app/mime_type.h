#pragma once
// The image MIME lookup lives in util/ (the launcher's previews use it too).

#include "util/mime_type.h"
