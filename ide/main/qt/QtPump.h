#pragma once
// The IDE installs the platform's Qt event pump.
#include "platform/qt/QtPump.h"

namespace atov::ide {
using atov::QtPump;
}
